#include <gtk/gtk.h>
#include <wx/window.h>

#include "ui/font_underline.h"

namespace {

GtkLabel* LabelOf(GtkWidget* widget)
{
    if (GTK_IS_LABEL(widget))
        return GTK_LABEL(widget);
    if (GTK_IS_BIN(widget))
        return LabelOf(gtk_bin_get_child(GTK_BIN(widget)));
    return nullptr;
}

}  // namespace

void ShowFontUnderline(wxWindow* window)
{
    if (window == nullptr || !window->GetFont().GetUnderlined())
        return;
    GtkLabel* const label = LabelOf(window->GetHandle());
    if (label == nullptr)
        return;
    // Added to the label's own attributes, which outlive a new text; the
    // toolkit's font stays in charge of everything else.
    PangoAttrList* attrs = gtk_label_get_attributes(label);
    attrs = attrs != nullptr ? pango_attr_list_copy(attrs) : pango_attr_list_new();
    pango_attr_list_change(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    gtk_label_set_attributes(label, attrs);
    pango_attr_list_unref(attrs);
}
