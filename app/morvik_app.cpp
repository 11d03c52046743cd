#include <wx/app.h>
class MorvikApp : public wxApp { public: bool OnInit() override { return false; } };
wxIMPLEMENT_APP(MorvikApp);
