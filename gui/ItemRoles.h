#pragma once

#include "foundation/ValueFormat.h" // DISPLAY_FORMAT_ values

#include <Qt>

// Item-data roles through which the table and tree models, the sort-filter proxy, the tree
// view, the cell delegate and the bars above the tables exchange per-cell information. The
// numbers are fixed (user files and plug-ins never see them, but every model answers by them);
// they are literal values, not offsets from Qt::UserRole.
enum ITEM_ROLES : int
{
    ROLE_SORT_VALUE = 33,           // numeric value of a cell (int or double)
    ROLE_SORT_VALUE_2 = 34,         // double; breaks ties of equal ROLE_SORT_VALUE doubles
    ROLE_LAST_VALUE = 35,           // U64, stored by the model: value last seen by change tracking
    ROLE_CHANGE_LEVEL = 36,         // U8, stored: 1..3 drawn in the change-level colours
    ROLE_SORT_FIRST = 37,           // bool: row sorts before all others in both orders
    ROLE_ROW_ID = 38,               // U32, served: the row id
    ROLE_RESIZE_ON_EXPAND = 41,     // bool
    ROLE_RESIZE_ON_COLLAPSE = 42,   // bool
    ROLE_DISPLAY_FORMAT = 43,       // U8, stored; as header data the column's radix
    ROLE_UP_TO_DATE = 45,           // U8, stored: UP_TO_DATE_STATES
    ROLE_REFRESH_RATE = 46,         // int, stored, inherited from the parent
    ROLE_MEMORY_ZONE = 47,          // text, stored, inherited from the parent
    ROLE_KEY_TEXT = 48,             // text, served: what the row id is computed from
    ROLE_EXPANDED = 49,             // U8, stored: 1 expanded, 0 collapsed
    ROLE_EXPORT_TEXT = 51,          // text written by the CSV export
    ROLE_BRANCH_PIXMAP = 52,        // pixmap drawn in place of the expand box
    ROLE_PROFILE_COUNT = 53,        // integer drawn by the code-profile delegate
    ROLE_CHILD_FILTER = 54,         // int, served: CHILD_FILTER_MODES
    ROLE_FILTER_ACTIVE = 55,        // bool, served: the view's proxy holds a filter term
    ROLE_TOTAL_VALUE = 56,          // double added to the column's total
    ROLE_TOTAL_MARK = 57,           // bool: the column's total gets a "+"
    ROLE_HAS_DROP_DOWN = 58,        // int, served: decoration position, 1 = right end
    ROLE_DROP_DOWN_ITEMS = 59,      // list of texts: the cell's drop-down choices
    ROLE_SYNTAX_MODE = 60,          // int: syntax-colouring mode, 0 plain
    ROLE_PROFILE_BAR = 61,          // U64: two fractions in ten-thousandths
    ROLE_FIXED_ROW = 62,            // bool: stays last, never filtered out
    ROLE_COLUMN_FLAGS = 63,         // COLUMN_FLAGS, header data of every column
    ROLE_HAS_TOTAL = 64,            // bool, asked of row 0
    ROLE_TOTAL_IS_AVERAGE = 65,     // bool, asked of row 0
    ROLE_SHOW_CHANGES = 66,         // bool: cells coloured by their change level
    ROLE_VALUE_FONT = 67,           // bool, served as header data
    ROLE_TOOLTIP_TITLE_COLUMN = 68, // int: column whose text titles the row's tool tip
    ROLE_EXPORT_LEVEL = 69,         // text, served: the export's "Level" of a flat list's row
                                    // (a call frame's number) in place of its tree depth
    ROLE_INACTIVE = 1032,           // int, served: 1 for an item of an inactive window
};

// Column flags, answered as horizontal header data ROLE_COLUMN_FLAGS.
enum COLUMN_FLAGS : int
{
    CF_TEXT = 0x01,       // sorted by text, filtered by pattern
    CF_VALUE_FONT = 0x02, // drawn in the value font
    CF_NUMERIC = 0x04,    // sorted numerically, filtered by range
    CF_HEX = 0x08,        // radix 16, right-aligned
    CF_DEC = 0x10,        // radix 10, right-aligned
    CF_BIN = 0x20,        // radix 2
    CF_FLOAT = 0x40,      // floating-point range filter
};

// Item flag of the items of a window that is not active (beside Qt's own flags). A flag set, not
// a Qt::ItemFlag: the bit lies outside that enumeration's values, and an enumeration variable
// holding it is undefined behaviour.
constexpr Qt::ItemFlags ITEM_FLAG_INACTIVE = Qt::ItemFlags::fromInt(0x400);

// Values of ROLE_UP_TO_DATE.
enum UP_TO_DATE_STATES : int
{
    ITEM_OUT_OF_DATE = 0,
    ITEM_UP_TO_DATE = 1,
    ITEM_UPDATE_REQUESTED = 2,
};

// Values of ROLE_CHILD_FILTER: which children of a row that does not match are searched.
enum CHILD_FILTER_MODES : int
{
    CHILD_FILTER_NONE = 0,
    CHILD_FILTER_ALL = 1,
    CHILD_FILTER_FIRST = 2,
};
