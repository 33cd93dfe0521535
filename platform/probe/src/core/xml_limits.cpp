/*
 * Walks raw XML one byte at a time through a state machine that counts open elements. feed passes
 * each byte to step, which gathers what follows a '<' until classify can pick the next state. All
 * progress is kept in the scanner, so a document may be split at any byte between calls.
 * xmlWithinLimits checks the size first, then runs a new scanner over the whole text.
 */
#include "core/xml_limits.h"

#include <algorithm>
#include <cstring>

namespace vorta {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// True when text could still grow into prefix.
bool couldBecome(const std::string &text, const char *prefix)
{
    // Compares just the shared length, so "<![C" still fits "<![CDATA[", while "<!D" fails against
    // "<!--" at its third byte.
    size_t n = std::min(text.size(), std::strlen(prefix));
    return std::memcmp(text.data(), prefix, n) == 0;
}

} // namespace

void XmlDepthScanner::enter(State state, const char *terminator)
{
    state_ = state;
    terminator_ = terminator;
    // Bytes left from earlier markup must not help complete the new terminator.
    recent_.clear();
}

// Decides what an opening "<..." is once its bytes allow it; bytes after the deciding prefix are
// stepped through again in the new state.
void XmlDepthScanner::classify()
{
    const std::string &o = opening_;
    if (o.size() < 2)
        return;
    std::string rest;
    if (o[1] == '?') {
        enter(State::Pi, "?>");
        rest = o.substr(2);
    } else if (o[1] == '/') {
        // depth_ is unsigned: a stray end tag at depth 0 would otherwise wrap it to a huge value.
        if (depth_ > 0)
            --depth_;
        enter(State::EndTag, ">");
        rest = o.substr(2);
    } else if (o[1] != '!') {
        state_ = State::StartTag;
        quote_ = 0;
        // Overwrites a '/' left from an earlier tag, which could make this one look self-closing.
        previous_ = '<';
        rest = o.substr(1);
    } else if (o == "<!--") {
        enter(State::Comment, "-->");
    } else if (o == "<![CDATA[") {
        enter(State::CData, "]]>");
    } else if (o.size() == 10 && o.compare(0, 9, "<!DOCTYPE") == 0 && isBlank(o[9])) {
        state_ = State::Doctype;
        brackets_ = 0;
    } else if (couldBecome(o, "<!--") || couldBecome(o, "<![CDATA[") || couldBecome(o, "<!DOCTYPE ")) {
        return; // not decided yet
    } else {
        enter(State::Bang, ">");
        rest = o.substr(2);
    }
    // The replayed bytes were copied to rest because o refers to opening_. For "<!>" the state
    // becomes Bang and replaying ">" ends it at once.
    opening_.clear();
    for (char c : rest)
        step(c);
}

void XmlDepthScanner::step(char c)
{
    if (c == '\0') {
        state_ = State::Stopped;
        return;
    }
    switch (state_) {
    case State::Text:
        if (c == '<') {
            tagOffset_ = offset_;
            opening_ = "<";
            state_ = State::Opening;
        }
        return;
    case State::Opening:
        opening_ += c;
        classify();
        return;
    case State::StartTag:
        if (quote_) {
            if (c == quote_)
                quote_ = 0;
        } else if (c == '"' || c == '\'') {
            quote_ = c;
        } else if (c == '>') {
            state_ = State::Text;
            // A self-closing tag adds no depth. With a limit of 64, the 65th open element raises
            // depth_ to 65 and stops the scan.
            if (previous_ != '/' && ++depth_ > maxDepth_) {
                error_ = "elements nested deeper than " + std::to_string(maxDepth_) + " levels at offset " +
                         std::to_string(tagOffset_);
                state_ = State::Stopped;
            }
        }
        previous_ = c;
        return;
    case State::Doctype:
        // A '>' inside brackets belongs to a nested declaration and does not end the DOCTYPE.
        if (brackets_ > 0)
            brackets_ += c == '[' ? 1 : c == ']' ? -1 : 0;
        else if (c == '[')
            brackets_ = 1;
        else if (c == '>')
            state_ = State::Text;
        return;
    case State::EndTag:
    case State::Comment:
    case State::CData:
    case State::Pi:
    case State::Bang: {
        size_t n = std::strlen(terminator_);
        recent_ += c;
        // Keeping the last n bytes handles overlaps: "--->" leaves "---", then "-->", which
        // matches.
        if (recent_.size() > n)
            recent_.erase(0, recent_.size() - n);
        if (recent_ == terminator_)
            state_ = State::Text;
        return;
    }
    case State::Stopped:
        return;
    }
}

std::string XmlDepthScanner::feed(const char *text, size_t size)
{
    for (size_t i = 0; i < size && state_ != State::Stopped; ++i, ++offset_)
        step(text[i]);
    return error_;
}

bool xmlWithinLimits(const char *text, size_t size, std::string *error)
{
    // Exactly 16 MiB still passes.
    if (size > kXmlMaxBytes) {
        if (error)
            *error = "document larger than " + std::to_string(kXmlMaxBytes >> 20) + " MiB";
        return false;
    }
    XmlDepthScanner scanner;
    std::string why = scanner.feed(text, size);
    if (!why.empty()) {
        if (error)
            *error = why;
        return false;
    }
    return true;
}

} // namespace vorta
