#pragma once

// A source editor as the source window holds it: inside a host widget with its two scroll bars,
// the colour table's row colours set to distinct test values (so that a pixel's colour names
// its role) and an explicit font without antialiasing (so that glyph pixels have exactly their
// token's colour). RAII: colours and the preferences it sets are put back when it goes.

#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "views/source/SourceEditor.h"

#include "common/SysVarOverride.h"
#include "common/WindowWaits.h"

#include <QFont>
#include <QGridLayout>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

// The line-table fixture the editor tests open: its program and its source file.
inline const QString kLinesElf = QStringLiteral(TELVO_TARGETS_DIR "/codeview-lines.elf");
inline const QString kLinesSource = QStringLiteral(TELVO_TARGETS_DIR "/codeview-lines.c");

// Sets colour-table entries for the lifetime of the object.
class CColorOverride
{
public:
    CColorOverride(std::initializer_list<std::pair<int, QColor>> colours)
    {
        for (const auto &[id, colour] : colours) {
            m_Saved[id] = GUI_GetColor(id);
            GUI_SetColor(id, colour, false);
        }
    }
    ~CColorOverride()
    {
        for (const auto &[id, colour] : m_Saved)
            GUI_SetColor(id, colour, false);
    }
    CColorOverride(const CColorOverride &) = delete;
    CColorOverride &operator=(const CColorOverride &) = delete;

private:
    std::map<int, QColor> m_Saved;
};

// The test values of the row and token colours.
namespace EditorTestColours {
const QColor PcActive(0xE0, 0x20, 0x20);
const QColor PcInactive(0x90, 0x10, 0x10);
const QColor CallSiteActive(0x20, 0xC0, 0x20);
const QColor CallSiteInactive(0x10, 0x70, 0x10);
const QColor CursorLine(0x30, 0x30, 0xE0);
const QColor Selection(0xE0, 0xC0, 0x20);
const QColor SelectionText(0x40, 0x00, 0x40);
const QColor Keyword(0xC0, 0x00, 0xC0);
const QColor Comment(0x00, 0xA0, 0xA0);
const QColor String(0xA0, 0x60, 0x00);
} // namespace EditorTestColours

class CSourceEditorHarness
{
public:
    CSourceEditorHarness()
        : m_Colours({{COLOR_PC_ACTIVE, EditorTestColours::PcActive},
                     {COLOR_PC_INACTIVE, EditorTestColours::PcInactive},
                     {COLOR_CALL_SITE_ACTIVE, EditorTestColours::CallSiteActive},
                     {COLOR_CALL_SITE_INACTIVE, EditorTestColours::CallSiteInactive},
                     {COLOR_SELECTION_SRC_VIEWER, EditorTestColours::CursorLine},
                     {COLOR_SELECTION_HIGHLIGHT, EditorTestColours::Selection},
                     {COLOR_SELECTION_HIGHLIGHT_TEXT, EditorTestColours::SelectionText},
                     {COLOR_SYNTAX_KEYWORD, EditorTestColours::Keyword},
                     {COLOR_SYNTAX_COMMENT, EditorTestColours::Comment},
                     {COLOR_SYNTAX_STRING, EditorTestColours::String}})
    {
        Override(PREF_TAB_SPACING, 4);
        Override(PREF_SHOW_EXP_INDICATORS, 1);
        Override(PREF_LINE_NUMBER_FREQ, LINE_NUMBERS_ALL);
        Override(PREF_INDENT_INLINE_ASSEMBLY, 0);
        Override(PREF_SHOW_ENCODINGS_SRC, 0);
        Override(PREF_RESTRICT_SRC_EDIT, 0);
        Host = std::make_unique<QWidget>();
        auto *layout = new QGridLayout(Host.get());
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        Editor = new CSourceEditor(Host.get());
        VBar = new QScrollBar(Qt::Vertical, Host.get());
        HBar = new QScrollBar(Qt::Horizontal, Host.get());
        layout->addWidget(Editor, 0, 0);
        layout->addWidget(VBar, 0, 1);
        layout->addWidget(HBar, 1, 0);
        Editor->SetScrollBars(VBar, HBar);
        QFont font(QStringLiteral("DejaVu Sans Mono"), 10);
        font.setStyleStrategy(QFont::NoAntialias);
        Editor->OnFontChanged(font);
        Editor->SetTabWidth(4);
    }
    CSourceEditorHarness(const CSourceEditorHarness &) = delete;
    CSourceEditorHarness &operator=(const CSourceEditorHarness &) = delete;
    ~CSourceEditorHarness()
    {
        Host.reset();
        while (!m_Prefs.empty()) // newest first, so that the oldest value comes back last
            m_Prefs.pop_back();
    }

    // Sets a preference until the harness goes.
    void Override(int id, U64 value) { m_Prefs.push_back(std::make_unique<CSysVarOverride>(id, value)); }
    // Expands lines as the source window does: request, apply, empty the request.
    void Expand(const QList<CSrcLoc> &locs)
    {
        Editor->RequestLineExpansion(locs);
        Editor->ApplyLineExpansion();
        Editor->ClearExpansionRequest();
    }
    // Shows the host with room for `rows` rows of the editor's line height.
    void Show(int width, int rows)
    {
        Host->resize(width, rows * Editor->LineHeight + HBar->sizeHint().height());
        Host->show();
    }
    // Shows it as the active window with the keyboard focus on the canvas, as typed keys need;
    // false when the window system did not give it.
    bool ShowFocused(int width, int rows)
    {
        Show(width, rows);
        Host->activateWindow();
        if (!WaitForWindowActive(Host.get()))
            return false;
        Editor->GetCanvas()->setFocus();
        return Editor->HasFocus();
    }

    std::unique_ptr<QWidget> Host;
    CSourceEditor *Editor = nullptr; // owned by Host
    QScrollBar *VBar = nullptr;      // owned by Host
    QScrollBar *HBar = nullptr;      // owned by Host

private:
    CColorOverride m_Colours;
    std::vector<std::unique_ptr<CSysVarOverride>> m_Prefs;
};
