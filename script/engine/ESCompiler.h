#pragma once
// Lexer, parser and code generator of the script dialect. A compiler object lives for one
// compilation; errors are SyntaxError script exceptions raised through the context.

#include "script/engine/ESEngine.h"

#include <map>

// Token codes: below 128 the character itself.
enum ESToken : int32_t
{
    TK_EOF = 128,
    TK_AND_ASSIGN = 129,
    TK_OR_ASSIGN = 130,
    TK_XOR_ASSIGN = 131,
    TK_SHL_ASSIGN = 132,
    TK_SHR_ASSIGN = 133,
    TK_USHR_ASSIGN = 134,
    TK_ADD_ASSIGN = 135,
    TK_SUB_ASSIGN = 136,
    TK_MUL_ASSIGN = 137,
    TK_DIV_ASSIGN = 138,
    TK_MOD_ASSIGN = 139,
    TK_OROR = 140,
    TK_ANDAND = 141,
    TK_STRICT_EQ = 142,
    TK_STRICT_NE = 143,
    TK_EQ = 144,
    TK_NE = 145,
    TK_LE = 146,
    TK_GE = 147,
    TK_SHL = 148,
    TK_SHR = 149,
    TK_USHR = 150,
    TK_INC = 151,
    TK_DEC = 152,
    TK_NUMBER = 153,
    TK_IDENT = 159,
    TK_STRING = 161,
    TK_THIS = 162,
    TK_TYPEOF = 163,
    TK_DELETE = 164,
    TK_VOID = 165,
    TK_WHILE = 166,
    TK_FOR = 167,
    TK_BREAK = 168,
    TK_CONTINUE = 169,
    TK_WITH = 170,
    TK_RETURN = 171,
    TK_FUNCTION = 172,
    TK_VAR = 173,
    TK_IF = 174,
    TK_ELSE = 175,
    TK_IN = 176,
    TK_NEW = 177,
    TK_CASE = 178,
    TK_DEFAULT = 179,
    TK_SWITCH = 180,
    TK_TRUE = 181,
    TK_FALSE = 182,
    TK_NULL = 183,
    TK_CATCH = 199,
    TK_CLASS = 200,
    TK_CONST = 201,
    TK_DEBUGGER = 202,
    TK_DO = 203,
    TK_ENUM = 204,
    TK_EXPORT = 205,
    TK_EXTENDS = 206,
    TK_FINALLY = 207,
    TK_IMPORT = 208,
    TK_SUPER = 209,
    TK_THROW = 210,
    TK_TRY = 211,
};

// Syntax-node kinds beyond the token codes.
enum ESNodeKind : int32_t
{
    NK_LIST = 59,
    NK_PROPERTY = 58,
    NK_POSTINC = 186,
    NK_POSTDEC = 187,
    NK_NEG = 188,
    NK_POS = 189,
    NK_CALL = 190,
    NK_FORIN = 192,
    NK_ARRAY = 195,
    NK_OBJECT = 196,
    NK_EMPTY = 197,
    NK_LABEL = 198,
    NK_EXPRSTMT = 300,
};

QString ESTokenName(int token);

struct ESFunctionInfo;

struct ESNode
{
    int32_t kind = 0;
    int32_t line = 0;
    int32_t depth = 1;
    double number = 0;
    ESName *name = nullptr;
    std::unique_ptr<ESNode> a, b, c, d;
    std::vector<std::unique_ptr<ESNode>> list;
    std::vector<std::unique_ptr<ESNode>> decls; // hoisted function declarations of a statement list
    std::unique_ptr<ESFunctionInfo> func;
    bool flag = false; // new with arguments; for-in with var
};

struct ESFunctionInfo
{
    std::shared_ptr<ESCode> code;
    std::unique_ptr<ESNode> body;
    ESFunctionInfo *parent = nullptr;
    bool hasInner = false;
    bool usesScopeByName = false; // with, catch or eval inside
    // Its parameters and locals then live in an activation object, as do those of every enclosing
    // function (which has this one inside, so is activated anyway).
    bool mentionsArguments = false;
};

struct ACCESS_OPCODES;

class ESCompiler
{
public:
    explicit ESCompiler(ESContext &ctx);
    ~ESCompiler();

    // Compiles a whole text into a top-level unit. byName compiles free names as lookups through
    // the scope chain (text run by eval or load inside a function) instead of global slots.
    std::shared_ptr<ESCode> Compile(const QString &source, bool byName);
    // The Function constructor: parameter and body texts into a function object.
    ESObject *CompileFunction(const QString &params, const QString &body);

private:
    struct Statement;

    // Lexer.
    void SetSource(const QString &text);
    int NextToken();
    int PeekToken();
    void ExpectToken(int wanted);
    int Scan();
    void ScanString(QChar quote);
    void ScanNumber(QChar first);
    [[noreturn]] void RaiseError(const QString &message);

    // Parser.
    std::unique_ptr<ESNode> MakeNode(int kind);
    std::unique_ptr<ESNode> Finish(std::unique_ptr<ESNode> node);
    std::unique_ptr<ESNode> ParseStatementList(int closing);
    std::unique_ptr<ESNode> ParseBlock();
    std::unique_ptr<ESNode> ParseStatement();
    std::unique_ptr<ESNode> ParseFunction(bool nameRequired);
    std::unique_ptr<ESNode> ParseExpression();
    std::unique_ptr<ESNode> ParseAssignment();
    std::unique_ptr<ESNode> ParseConditional();
    std::unique_ptr<ESNode> ParseLogical(int level);
    std::unique_ptr<ESNode> ParseBinary(int level);
    std::unique_ptr<ESNode> ParseUnary();
    std::unique_ptr<ESNode> ParsePostfix();
    std::unique_ptr<ESNode> ParseMember();
    std::unique_ptr<ESNode> ParsePrimary();
    void ParseArguments(ESNode *into);
    std::unique_ptr<ESNode> ParseVarList();
    void EndStatement();
    void DeclareVariable(ESName *name, uint64_t attributes, bool rename);
    ESName *MakeHiddenName();

    // Code generator.
    enum NameAccess
    {
        ACCESS_GLOBAL,
        ACCESS_PARAM,
        ACCESS_LOCAL,
        ACCESS_BYNAME
    };
    NameAccess ResolveName(ESName *name, int *index);
    void CompileFunctionBody(ESFunctionInfo *info);
    void CompileStatementList(ESNode *list, bool valueWanted);
    void CompileStatement(ESNode *node, bool valueWanted);
    void CompileExpression(ESNode *node, bool valueWanted);
    // Emits the access of a name, member or element with `ops`; false for any other node.
    bool CompileAccess(ESNode *target, const ACCESS_OPCODES &ops);
    void CompileLoad(ESNode *target);
    void CompileStore(ESNode *target);
    void CompileIncDec(ESNode *node, bool valueWanted);
    void CompileCompoundAssign(ESNode *node, bool valueWanted);
    void CompileCall(ESNode *node);
    void CompileJumpOut(ESNode *node, bool isBreak);
    void CompileExits(size_t down_to);
    bool HasNoSideEffects(const ESNode *node) const;
    void Emit(uint8_t op, int line);
    void Emit16(uint8_t op, int operand, int line);
    void Emit16x2(uint8_t op, int a, int b, int line);
    int EmitJump(uint8_t op, int line); // answers the operand position to patch
    void Patch(int position, int target);
    void PatchHere(int position) { Patch(position, int(m_Code->bytes.size())); }
    int NumberConstant(double d);
    int GlobalSlot(ESName *name);

    ESContext &m_Ctx;
    // Lexer state.
    QString m_Source;
    int m_Pos = 0;
    int m_Line = 1;
    int m_TokenLine = 1;
    int m_PushedBack = -1;
    bool m_NewlineBefore = false;
    ESName *m_TokenName = nullptr;
    double m_TokenNumber = 0;
    std::map<QString, int> m_Keywords;
    // Parser state.
    ESFunctionInfo *m_Function = nullptr; // null at the top level
    int m_ParseDepth = 0;
    bool m_ByNameTop = false;
    // Generator state.
    ESCode *m_Code = nullptr;
    ESFunctionInfo *m_GenFunction = nullptr;
    int m_WithDepth = 0;
    // Parameters of the catch blocks being compiled, outermost first, across function bodies:
    // a function defined inside a catch block finds its parameter by name.
    std::vector<ESName *> m_CatchNames;
    std::vector<Statement> m_Statements;
};
