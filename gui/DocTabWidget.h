#pragma once

// The document switcher of the source window: a frameless popup that lists the open documents,
// most recently activated first. Ctrl+Tab and Ctrl+Shift+Tab move through the list while Ctrl is
// held; releasing Ctrl opens the selected document, Escape or a click elsewhere closes the popup.
// A header names the selected file, a footer gives its kind and folder. Documents are told apart
// by their exact path: on a file system that keeps letter case, "/src/Main.c" and "/src/main.c"
// are two documents. GUI thread only.

#include "gui/DockablePopup.h"

class QFrame;
class QLabel;
class QListWidget;

class CDocTabWidget : public CDockablePopup
{
    Q_OBJECT

public:
    // The item data role of an entry's full path.
    static constexpr int PATH_ROLE = Qt::UserRole + 1;

    explicit CDocTabWidget(QWidget *parent = nullptr);

    // Adds an entry for the path at the top or the bottom of the list.
    void AddDocument(const QString &filePath, bool atTop);
    // The selected entry's path; empty without a selection.
    QString GetCurrentPath() const;
    // The paths of the entries, top to bottom.
    QStringList GetPaths() const;
    void Clear();
    QListWidget *GetListWidget() const { return m_List; }
    QLabel *GetFileNameLabel() const { return m_LabelFileName; }
    QLabel *GetFileTypeLabel() const { return m_LabelFileType; }
    QLabel *GetDirPathLabel() const { return m_LabelDirPath; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void DocumentSelected(QString FilePath);

public slots:
    void OnDocumentOpened(const QString &FilePath);
    void OnDocumentClosed(const QString &FilePath);
    void OnActiveDocumentChanged(const QString &FilePath);
    void OnCurrentRowChanged(int Index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QListWidget *m_List = nullptr; // widgets owned through the widget tree
    QLabel *m_LabelFileName = nullptr;
    QLabel *m_LabelFileType = nullptr;
    QLabel *m_LabelDirPath = nullptr;
};
