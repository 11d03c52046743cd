#include "serial/obsluga_uart.h"

ObslugaUART::~ObslugaUART() = default;

void ObslugaUART::DiscoveryStep() {}

void ObslugaUART::ReceiveTick() {}
