/*
 * Builds collapsible sections from plain Qt widgets and switches them between open and closed.
 * OptionPanel_Add appends the separator, header row and frame to the caller's layout and returns
 * pointers that OptionPanel_Show later uses to set visibility and arrow together. Adding a panel
 * sets no pixmap, so OptionPanel_Show must run once before an arrow appears. The page owns the
 * widgets through Qt's parent links; the returned struct owns nothing.
 */
#include "search/panels/OptionPanel.h"

#include "gui/Pixmaps.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int TOGGLE_PIXMAP_SIZE = 12;
} // namespace

QFrame *OptionPanel_MakeSeparator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel *OptionPanel_MakeLabel(const QString &text, const char *objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    return label;
}

OPTION_PANEL OptionPanel_Add(QVBoxLayout *layout, QWidget *page, const QString &title,
                             const OPTION_PANEL_NAMES &names, QObject *toggleFilter)
{
    OPTION_PANEL panel;
    layout->addWidget(OptionPanel_MakeSeparator(page));
    auto *header = new QHBoxLayout();
    panel.Toggle = new QLabel(page);
    panel.Toggle->setObjectName(QLatin1String(names.Toggle));
    panel.Toggle->setCursor(Qt::PointingHandCursor);
    panel.Toggle->setFixedSize(TOGGLE_PIXMAP_SIZE, TOGGLE_PIXMAP_SIZE);
    header->addWidget(panel.Toggle);
    header->addWidget(OptionPanel_MakeLabel(title, names.Label, page), 1);
    layout->addLayout(header);
    auto *frame = new QFrame(page);
    frame->setObjectName(QLatin1String(names.Frame));
    layout->addWidget(frame);
    panel.Frame = frame;
    panel.Layout = new QVBoxLayout(frame);
    // A QLabel has no clicked signal, so the presses have to be picked up through an event filter.
    panel.Toggle->installEventFilter(toggleFilter);
    return panel;
}

void OptionPanel_Show(const OPTION_PANEL &panel, bool shown)
{
    // Only the frame is hidden; the header row stays visible, so the arrow can open the panel
    // again.
    panel.Frame->setVisible(shown);
    // An open panel shows the collapse arrow, a closed one the expand arrow.
    panel.Toggle->setPixmap(
        GUI_GetIcon(shown ? QStringLiteral("toggle.png") : QStringLiteral("toggle-expand.png"))
            .pixmap(TOGGLE_PIXMAP_SIZE, TOGGLE_PIXMAP_SIZE));
}
