/*
 * Stores and hands out one shared dialog pointer.
 */
#include "gui/FindReplaceDialog.h"

namespace {

CFindReplaceDialog *s_Dialog = nullptr; // GUI thread only

} // namespace

CFindReplaceDialog *CFindReplaceDialog::GetInstance()
{
    return s_Dialog;
}

void CFindReplaceDialog::SetInstance(CFindReplaceDialog *dialog)
{
    // The dialog registered before is not deleted.
    s_Dialog = dialog;
}
