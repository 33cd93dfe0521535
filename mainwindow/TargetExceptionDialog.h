#pragma once

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;

// What the core support plug-in says about the exception the target stopped in, with the
// choice not to be told again in this debug session. Shown modally by the main window after a
// halt or a step that ended in an exception. GUI thread only.
class CTargetExceptionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CTargetExceptionDialog(QWidget *parent, const QString &description);

    QString GetDescription() const;
    // "Do not show again for this session".
    bool IsMutedForSession() const;
    QCheckBox *GetMuteCheckBox() const { return m_Mute; }

private:
    QPlainTextEdit *m_Description = nullptr;
    QCheckBox *m_Mute = nullptr;
};
