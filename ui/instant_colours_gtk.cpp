#include <gtk/gtk.h>
#include <wx/window.h>

#include "ui/instant_colours.h"

namespace {

// Controls are marked with a style class, and one style sheet for the whole
// screen turns the transitions off for them and everything inside them: a
// button makes its label anew whenever its text is set, and the new label
// must not fade either.
constexpr const char* kInstantClass = "morvik-instant";

void InstallStyleSheet()
{
    static const bool installed = [] {
        GtkCssProvider* const provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, ".morvik-instant, .morvik-instant * { transition: none; }", -1,
                                        nullptr);
        // Above the theme's transitions, beside the controls' own colours
        // (which wxWidgets gives them at the same priority).
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
        return true;
    }();
    (void)installed;
}

}  // namespace

void ChangeColoursAtOnce(wxWindow* window)
{
    GtkWidget* const widget = window != nullptr ? window->GetHandle() : nullptr;
    if (widget == nullptr)
        return;
    InstallStyleSheet();
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), kInstantClass);
}
