#pragma once

// The "Set Tracepoint" dialog: whether a new tracepoint starts or stops the instruction trace,
// and where it lies (an address with "0x", a "file:line" or a function name). Its OK button is
// named for what it does: it sets a tracepoint of the chosen kind, and never removes one that
// is already there. GUI thread only.

#include "views/breakpoints/TracepointRecord.h"

#include <QDialog>

class QAbstractButton;
class QDialogButtonBox;
class QLineEdit;
class QRadioButton;

class CTracepointDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CTracepointDialog(QWidget *parent = nullptr);

    // Runs the dialog modally with the main window as parent, preset from `preset` (its
    // operation, and its location when it has one), and on OK runs Trace.SetPoint with the chosen
    // operation and the location. The chosen tracepoint goes to *chosen. True on OK.
    static bool SetTracepoint(const TP &preset, TP *chosen);
    // Runs the dialog modally; on OK the tracepoint goes to *chosen and the location text as
    // typed to *typed. True on OK.
    static bool Exec(QWidget *parent, const TP &preset, TP *chosen, QString *typed);
    // The location text Trace.SetPoint is given for a tracepoint: its file form when it resolved,
    // else the text as typed (so the command's error names it).
    static QString CommandLocation(const TP &tracepoint, const QString &typed);

    void SetOperation(int operation);
    void SetLocationText(const QString &text);
    TP GetTracepoint() const;

    QRadioButton *GetStartButton() const { return m_RadioStart; }
    QRadioButton *GetStopButton() const { return m_RadioStop; }
    QLineEdit *GetLocationEdit() const { return m_EditLocation; }
    QDialogButtonBox *GetButtonBox() const { return m_Buttons; }

public slots:
    void OnButtonClicked(QAbstractButton *button);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QRadioButton *m_RadioStart = nullptr;
    QRadioButton *m_RadioStop = nullptr;
    QLineEdit *m_EditLocation = nullptr;
    QDialogButtonBox *m_Buttons = nullptr;
};
