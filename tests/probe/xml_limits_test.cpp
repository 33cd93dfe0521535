// The nesting check on XML from outside the library: the depth it counts skips markup the way the
// parser does, and a document fed in pieces of any size is judged the same as the whole text, as soon
// as the piece with the first element too deep has arrived.
#include "core/xml_limits.h"

#include <gtest/gtest.h>

#include <string>

using namespace vorta;

namespace {

std::string opened(size_t levels)
{
    std::string xml;
    for (size_t i = 0; i < levels; ++i)
        xml += "<a>";
    return xml;
}

struct DepthCase
{
    const char *name;
    std::string text;
    long tooDeepAt; // offset of the first element too deep; -1 = within the limit
};

std::vector<DepthCase> depthCases()
{
    const std::string deepest = opened(kXmlMaxDepth); // exactly at the limit
    return {
        {"AtTheLimit", deepest, -1},
        {"OneBeyond", deepest + "<b>", long(deepest.size())},
        {"ClosedAgainBeforeTheNext", deepest + "</a><c>", -1},
        {"EmptyElementsDoNotNest", deepest + "<e/><e  x='1'/>", -1},
        {"QuotedCloseBracketInAnAttribute", deepest + "<e x=\"/>\"/><f>", long(deepest.size()) + 11},
        {"TagsInsideACommentDoNotCount", deepest + "<!-- <g> -- > <h> --><i/>", -1},
        {"TagsInsideCDataDoNotCount", deepest + "<![CDATA[<g>]]]><i/>", -1},
        {"TagsInsideAProcessingInstructionDoNotCount", deepest + "<?pi <g> ?><i/>", -1},
        {"DoctypeWithBracketsDoesNotCount", "<!DOCTYPE t [<!ELEMENT t (a)> ]>" + deepest + "<i/>", -1},
        {"OtherBangMarkupDoesNotCount", deepest + "<!x <g>><i/>", -1},
        {"NothingAfterANulByte", deepest + std::string(1, '\0') + "<b>", -1},
    };
}

} // namespace

TEST(XmlDepthScanner, PiecesOfAnySizeGiveTheWholeTextsAnswer)
{
    for (const DepthCase &c : depthCases()) {
        SCOPED_TRACE(c.name);
        std::string whole;
        EXPECT_EQ(xmlWithinLimits(c.text.data(), c.text.size(), &whole), c.tooDeepAt < 0) << whole;
        if (c.tooDeepAt >= 0)
            EXPECT_EQ(whole, "elements nested deeper than " + std::to_string(kXmlMaxDepth) +
                                 " levels at offset " + std::to_string(c.tooDeepAt));
        for (size_t piece : {size_t(1), size_t(2), size_t(7), size_t(4096)}) {
            SCOPED_TRACE(piece);
            XmlDepthScanner scanner;
            std::string why;
            size_t fedWhenRefused = 0;
            for (size_t at = 0; at < c.text.size() && why.empty(); at += piece) {
                const size_t n = std::min(piece, c.text.size() - at);
                why = scanner.feed(c.text.data() + at, n);
                fedWhenRefused = at + n;
            }
            EXPECT_EQ(why, c.tooDeepAt < 0 ? std::string() : whole);
            if (c.tooDeepAt >= 0) {
                // Refused with the piece holding the '>' of the element too deep, not later.
                const size_t closing = c.text.find('>', size_t(c.tooDeepAt));
                EXPECT_LT(fedWhenRefused - 1, closing + piece);
            }
        }
    }
}

TEST(XmlDepthScanner, ADeepDocumentIsRefusedFromItsFirstPiece)
{
    // 200,000 levels, the kind a hostile server sends: the first kilobyte decides.
    const std::string text = "<target>" + opened(200000);
    XmlDepthScanner scanner;
    EXPECT_NE(scanner.feed(text.data(), 1024), "");
    EXPECT_NE(scanner.feed(text.data() + 1024, 16), "") << "the answer stays";
}
