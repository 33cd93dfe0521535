#pragma once

// The Quick Watch dialog: one expression at a time, chosen from an editable history, shown in an
// embedded watched-data window (no entry row, no Refresh column). The history, the dialog's size
// and the column widths are kept in the settings store. GUI thread only.

#include "gui/DialogBase.h"

class CWatchWindow;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

class CQuickWatchDialog : public CDialog
{
    Q_OBJECT

public:
    enum : int
    {
        MAX_HISTORY = 100,
        DEFAULT_WIDTH = 700,
        DEFAULT_HEIGHT = 400,
        VALUE_COLUMN_DIGITS = 14,
        LOCATION_COLUMN_DIGITS = 11,
        SHOW_EVENTS_MS = 10,
    };

    explicit CQuickWatchDialog(QWidget *parent = nullptr);
    ~CQuickWatchDialog() override;

    // Shows the text in the embedded window and makes it the current history entry.
    void SetExpression(const QString &text);
    CWatchWindow *GetWatchWindow() const { return m_Watch; }
    QComboBox *GetComboBox() const { return m_ComboBox; }

public slots:
    void OnButtonCloseClicked();
    void OnExpressionChanged();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *source, QEvent *event) override;

private:
    void RestoreSettings();
    void SaveSettings();

    QLabel *m_LabelExpression = nullptr;
    QComboBox *m_ComboBox = nullptr;
    QLabel *m_LabelValue = nullptr;
    QFrame *m_Frame = nullptr;
    QPushButton *m_ButtonClose = nullptr;
    CWatchWindow *m_Watch = nullptr; // owned; deleted after the settings are saved
};
