// The web views without windows: the addresses they go to and the browser commands' states.
#include "explorer/web_address.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/registry_settings.h"
#include "platform/registry_store.h"
#include "support/scoped_env.h"
#include "support/scoped_process_state.h"

namespace {

// Each test gets a fixture of its own, and with it its own registry directory, so the home page
// one test stores does not reach the next.
class WebAddressTest : public ::testing::Test {
protected:
    test_support::ScopedProcessState state;
    test_support::ScopedRegistryDir registry;
};

// An empty path stands for the home page, and other paths pass through as they are. The blank in
// "set up.html" stays a blank here; escaping is left to WebDocumentAddress.
TEST_F(WebAddressTest, TabAddressIsThePathOrTheHomePage) {
    EXPECT_EQ(WebTabAddress(""), "about:blank") << "the home page's default";
    EXPECT_EQ(WebTabAddress("http://cnc.example/list/"), "http://cnc.example/list/") << "a trailing / stays";
    EXPECT_EQ(WebTabAddress("/nc/set up.html"), "/nc/set up.html");

    // No home page is stored up to this point, which is why the first check got the default. The
    // checks after the write see the new value at once, so the address is looked up per call.
    ASSERT_NE(CreateRegistryKey(registry_settings::kDncKey), 0);
    const auto& store = platform::DefaultRegistryStore();
    ASSERT_EQ(store->WriteValue(platform::RegistryRoot::CurrentUser, registry_settings::kDncKey, "Home Page",
                                platform::RegistryValue::String("file:///srv/shop/index.html")),
              0u);
    EXPECT_EQ(GetWebHomePage(), "file:///srv/shop/index.html");
    EXPECT_EQ(WebTabAddress(""), "file:///srv/shop/index.html");
}

TEST_F(WebAddressTest, AddressesAreCutAt255Characters) {
    // 9 characters of prefix and 291 letters make 300, so 45 are cut; the next check shows that
    // exactly 255 pass whole.
    const std::string longPath = "http://h/" + std::string(291, 'a');
    EXPECT_EQ(WebTabAddress(longPath), longPath.substr(0, 255));
    EXPECT_EQ(LimitWebAddress(std::string(255, 'b')), std::string(255, 'b'));
    // Two-byte characters count once and are never split.
    std::string wide;
    // Builds 300 characters in 600 bytes. The limit keeps 255 of them, which is 510 bytes; with a
    // one-byte "x" in front it keeps 1 + 254 * 2 = 509.
    for (int i = 0; i < 300; ++i)
        wide += "\xc3\xa9";
    EXPECT_EQ(LimitWebAddress(wide), wide.substr(0, 510));
    EXPECT_EQ(LimitWebAddress("x" + wide), ("x" + wide).substr(0, 509));
}

// An existing escape such as %41 is left alone, so an address that is already escaped does not get
// its percent signs escaped again.
TEST_F(WebAddressTest, DocumentAddressEscapesEveryBlankAndNothingElse) {
    EXPECT_EQ(WebDocumentAddress("/nc/my set up.html"), "/nc/my%20set%20up.html");
    EXPECT_EQ(WebDocumentAddress("http://h/a%41?b=c&d"), "http://h/a%41?b=c&d");
    EXPECT_EQ(WebDocumentAddress(""), "") << "an empty address goes home";
    // The cut has to come after the escaping: 200 blanks grow to 600 characters and are then cut
    // to 255. Cut first, they would pass the limit whole and come out as 600.
    EXPECT_EQ(WebDocumentAddress(std::string(200, ' ')).size(), 255u);
}

// The scheme is compared without regard to case, and neither leading blanks nor a line break
// inside the word hides it. A colon behind a slash, as in "cnc.example/a:b", starts no scheme, so
// that address counts as a plain path.
TEST_F(WebAddressTest, OnlyWebFileAndBlankAddressesAreShown) {
    const struct {
        const char* address;
        bool permitted;
    } cases[] = {
        {"http://cnc.example/list/", true},
        {"HTTPS://cnc.example/", true},
        {"file:///srv/shop/index.html", true},
        {"about:blank", true},
        {"About:Blank", true},
        {"/nc/set up.html", true},
        {"nc/page.html", true},
        {"cnc.example/a:b", true},
        {"", true},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {" \tjavascript:alert(1)", false},
        {"java\nscript:alert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"about:config", false},
        {"ftp://cnc.example/", false},
        {"vbscript:x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPermittedWebAddress(c.address), c.permitted) << c.address;
    // The line break is shown as a backslash and its decimal code 10 padded to three digits, which
    // keeps the message on one line.
    EXPECT_EQ(RefusedWebAddressText("javascript:alert(1)\n"),
              "The address \"javascript:alert(1)\\010\" is not opened: only http, https and file addresses and "
              "about:blank are shown.");
}

// OnNavigating switches only Stop on and leaves Back as it was. OnLoadEnded switches Stop off and
// takes the browser's answers, back first and forward second; the second load replaces both, so
// Back goes off again.
TEST_F(WebAddressTest, BackAndForwardFollowTheBrowserStopOnlyWhileLoading) {
    WebBrowserState state;
    EXPECT_FALSE(state.IsBackEnabled());
    EXPECT_FALSE(state.IsForwardEnabled());
    EXPECT_FALSE(state.IsStopEnabled());
    state.OnNavigating();
    EXPECT_TRUE(state.IsStopEnabled());
    EXPECT_FALSE(state.IsBackEnabled());
    state.OnLoadEnded(true, false);
    EXPECT_FALSE(state.IsStopEnabled());
    EXPECT_TRUE(state.IsBackEnabled());
    EXPECT_FALSE(state.IsForwardEnabled());
    state.OnNavigating();
    state.OnLoadEnded(false, true);
    EXPECT_FALSE(state.IsBackEnabled());
    EXPECT_TRUE(state.IsForwardEnabled());
}

// The ending of the last path part decides, in either case of letters. "/w/html" has no dot, and
// in "/w.html/program" the dot belongs to a folder, so neither counts.
TEST_F(WebAddressTest, OnlyPagesAndPicturesAreWebPageFiles) {
    for (const char* page : {"/w/index.html", "/w/INDEX.HTM", "a.xhtml", "/w/plan.svg", "/w/photo.JPG", "/w/d.xml"})
        EXPECT_TRUE(IsWebPageFileName(page)) << page;
    for (const char* other :
         {"/nc/O1000.nc", "/nc/part.tap", "/w/notes.txt", "/w/archive.zip", "/w/html", "", "/w.html/program"})
        EXPECT_FALSE(IsWebPageFileName(other)) << other;
}

}  // namespace

namespace {

// What the save dialog proposes for a page's download: a plain name in the folder the user looks
// at, never a path or a hidden file.
TEST(WebDownloadFileName, ProposesAPlainVisibleName) {
    // Only the part behind the last slash or backslash counts; control characters are dropped,
    // then dots and blanks are stripped from the front. ". .profile" loses dot, blank and dot and
    // gives "profile". When nothing is left, as with "..." or "folder/", the name is "download".
    // Blanks inside a name stay.
    const struct {
        const char* suggested;
        const char* proposed;
    } cases[] = {
        {"important.nc", "important.nc"},
        {"../../.bashrc", "bashrc"},
        {" .bashrc", "bashrc"},  // a leading space hides no dot behind it
        {". .profile", "profile"},
        {"/home/op/.bash_aliases", "bash_aliases"},
        {"dir\\..\\x.nc", "x.nc"},
        {"a\nb\r\x7f.nc", "ab.nc"},
        {"...", "download"},
        {"", "download"},
        {"folder/", "download"},
        {"set up sheet.pdf", "set up sheet.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebDownloadFileName(c.suggested), c.proposed) << c.suggested;
    EXPECT_EQ(RefusedWebDownloadText("http://h/x.nc", "cancelled"),
              "The download from \"http://h/x.nc\" is not saved: cancelled");
}

}  // namespace
