// placeholder until the transfer thread lands
