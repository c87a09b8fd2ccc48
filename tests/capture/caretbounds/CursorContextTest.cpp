#include "capture/caretbounds/CursorContext.h"

#include "support/FakeAccessibility.h"
#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

constexpr qint32 browserPid = 77;

class CursorContextTest : public ::testing::Test {
protected:
    CursorContextTest() {
        application = ax.applicationElement(browserPid);
        window = ax.makeElement("window", browserPid);
        focused = ax.makeElement("focused", browserPid);
        ax.set(ax.systemWideElement(), ax::focusedApplication, application);
        ax.set(application, ax::title, "Safari");
        ax.set(application, ax::bundleIdentifier, "com.apple.Safari");
        ax.set(application, ax::focusedWindow, window);
        ax.set(application, ax::focusedUIElement, focused);
        ax.set(application, ax::windows, AccessibilityValue::elements({window}));
        ax.set(window, ax::title, "Example page");
        ax.set(focused, ax::role, ax::roleTextArea);
    }

    // A new element with a role, a label (as AXTitle), a value and children.
    AccessibilityElement element(const QString& role, std::optional<QString> label = std::nullopt,
                                 std::optional<QString> value = std::nullopt,
                                 const QList<AccessibilityElement>& children = {}) {
        const auto e = ax.makeElement(role, browserPid);
        ax.set(e, ax::role, role);
        if (label)
            ax.set(e, ax::title, *label);
        if (value)
            ax.set(e, ax::value, *value);
        if (!children.isEmpty())
            ax.set(e, ax::children, AccessibilityValue::elements(children));
        return e;
    }

    void setWindowChildren(const QList<AccessibilityElement>& children) {
        ax.set(window, ax::children, AccessibilityValue::elements(children));
    }

    std::optional<WebsiteInfo> website() {
        const auto content = context.getContentContext();
        if (!content)
            return std::nullopt;
        EXPECT_EQ(content->kind(), ContentContext::Case::website);
        return content->websiteInfo();
    }

    FakeAccessibility ax;
    FakeWorkspace workspace;
    CursorContext context{ax, workspace};
    AccessibilityElement application;
    AccessibilityElement window;
    AccessibilityElement focused;
};

TEST(BrowserTest, DefaultBrowsersAreDistinctAndEnabledAndIsEnabledTellsRecordsApart) {
    const auto& list = defaultBrowserList();
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(defaultBrowsers().size(), list.size()) << "a browser is listed twice";
    for (const Browser& browser : list) {
        EXPECT_TRUE(browser.isEnabled) << browser.name.toStdString();
        EXPECT_TRUE(defaultBrowsers().contains(browser));
    }

    // Records that differ only in isEnabled are different members.
    const Browser off = Browser::safari.disabled();
    EXPECT_FALSE(off.isEnabled);
    EXPECT_EQ(off.toggled(), Browser::safari);
    EXPECT_EQ(Browser::safari.withEnabled(false), off);
    EXPECT_NE(off, Browser::safari);
    EXPECT_EQ(defaultBrowsersPlus({off, Browser::chrome}).size(), list.size() + 1);
}

TEST(WebsiteInfoTest, DomainDropsTheLeadingWwwWhileTheHostKeepsIt) {
    const struct {
        const char* address;
        std::optional<QString> domain;
    } cases[] = {
        {"https://www.example.com/path?q=1", QStringLiteral("example.com")},
        {"http://wwwx.example.org", QStringLiteral("wwwx.example.org")},
        {"https://docs.example.com", QStringLiteral("docs.example.com")},
        {"example.com/path", std::nullopt}, // no scheme: no host
        {"not a url", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractDomain(c.address), c.domain) << c.address;

    const WebsiteInfo withUrl(QStringLiteral("https://www.example.com/a"), std::nullopt, QStringLiteral("example.com"),
                              false);
    EXPECT_EQ(withUrl.host(), "www.example.com");
    // An address without a host has no host, whatever the domain says; no address at all falls back on it.
    EXPECT_EQ(WebsiteInfo(QStringLiteral("example.com/a"), std::nullopt, QStringLiteral("d.org"), false).host(),
              std::nullopt);
    EXPECT_EQ(WebsiteInfo(std::nullopt, std::nullopt, QStringLiteral("d.org"), false).host(), "d.org");
}

TEST_F(CursorContextTest, DescribesTheApplicationAndThePageOfAKnownBrowser) {
    setWindowChildren({element(ax::roleGroup, std::nullopt, std::nullopt,
                               {element(ax::roleTextField, QStringLiteral("Address and search bar"),
                                        QStringLiteral("https://www.example.com/page"))})});
    const WindowInfo info = context.getWindowInfo();
    EXPECT_EQ(info.appName, "Safari");
    EXPECT_EQ(info.bundleIdentifier, "com.apple.Safari");
    EXPECT_EQ(info.processID, browserPid);
    EXPECT_EQ(info.windowTitle, "Example page");
    EXPECT_EQ(info.elementRole, ax::roleTextArea);
    ASSERT_TRUE(info.content);
    const WebsiteInfo& page = info.content->websiteInfo();
    EXPECT_EQ(page, WebsiteInfo(QStringLiteral("https://www.example.com/page"), QStringLiteral("Example page"),
                                QStringLiteral("example.com"), false));
    EXPECT_EQ(page.host(), "www.example.com");
}

TEST_F(CursorContextTest, FailsWithoutPermissionOrFocusedApplication) {
    ax.trusted = false;
    try {
        context.getContentContext();
        ADD_FAILURE() << "no error";
    } catch (const CursorBoundsError& e) {
        EXPECT_EQ(e.errorCase(), CursorBoundsError::Case::accessibilityPermissionDenied);
    }
    ax.trusted = true;
    ax.set(ax.systemWideElement(), ax::focusedApplication, "not an element");
    try {
        context.getWindowInfo();
        ADD_FAILURE() << "no error";
    } catch (const CursorBoundsError& e) {
        EXPECT_EQ(e.errorCase(), CursorBoundsError::Case::noFocusedElement);
    }
}

TEST_F(CursorContextTest, PageWithoutAddressIsDescribedOnlyForATitleOrASearchField) {
    ax.set(window, ax::title, "");
    ax.set(focused, ax::role, ax::roleSearchField);
    EXPECT_EQ(website(), WebsiteInfo(std::nullopt, QString(), std::nullopt, true));

    ax.set(focused, ax::role, ax::roleTextArea);
    EXPECT_EQ(website(), std::nullopt);

    ax.set(window, ax::title, "Docs");
    EXPECT_EQ(website(), WebsiteInfo(std::nullopt, QStringLiteral("Docs"), std::nullopt, false));

    // No window title at all: nothing, even in a search field.
    ax.set(application, ax::focusedWindow, AccessibilityValue());
    ax.set(focused, ax::role, ax::roleSearchField);
    EXPECT_EQ(website(), std::nullopt);
}

TEST_F(CursorContextTest, AddressFieldRules) {
    const QString unrelated = QStringLiteral("Notes");
    const struct {
        const char* what;
        QList<AccessibilityElement> children;
        std::optional<QString> url;
        std::optional<QString> domain;
    } cases[] = {
        {"no scheme, a dot and 4+ characters under an unrelated label",
         {element(ax::roleTextField, unrelated, QStringLiteral("example.com/path"))},
         QStringLiteral("example.com/path"),
         std::nullopt},
        {"label containing URL in capitals accepts a single word",
         {element(ax::roleComboBox, QStringLiteral("Enter URL"), QStringLiteral("word"))},
         QStringLiteral("word"),
         std::nullopt},
        {"3 characters with a dot are skipped; the search goes into its children, then on",
         {element(ax::roleTextField, unrelated, QStringLiteral("a.b"),
                  {element(ax::roleTextField, unrelated, QStringLiteral("https://inner.example"))}),
          element(ax::roleTextField, unrelated, QStringLiteral("http://later.example"))},
         QStringLiteral("https://inner.example"),
         QStringLiteral("inner.example")},
        {"an empty address field is accepted",
         {element(ax::roleTextField, QStringLiteral("Address"), QString())},
         QString(),
         std::nullopt},
        {"only text fields and combo boxes count",
         {element(ax::roleStaticText, QStringLiteral("Address"), QStringLiteral("https://a.example")),
          element(ax::roleTextField, unrelated, QStringLiteral("plain words"))},
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        setWindowChildren(c.children);
        const auto page = website();
        ASSERT_TRUE(page) << c.what;
        EXPECT_EQ(page->url, c.url) << c.what;
        EXPECT_EQ(page->domain, c.domain) << c.what;
    }

    // The label comes from AXDescription, then AXLabel, when the title is missing.
    const auto described = element(ax::roleTextField, std::nullopt, QStringLiteral("word"));
    ax.set(described, ax::label, QStringLiteral("Search box"));
    setWindowChildren({described});
    EXPECT_EQ(website()->url, "word");
    ax.set(described, ax::description, QStringLiteral("Comment"));
    EXPECT_EQ(website()->url, std::nullopt);
}

TEST_F(CursorContextTest, AddressFieldIsSearchedTwelveLevelsDeep) {
    // A chain of groups below the window, with the address field at `depth`.
    const auto chainTo = [&](int depth) {
        auto node = element(ax::roleTextField, QStringLiteral("Address"), QStringLiteral("https://deep.example"));
        for (int level = depth - 1; level >= 1; --level)
            node = element(ax::roleGroup, std::nullopt, std::nullopt, {node});
        setWindowChildren({node});
    };
    chainTo(12);
    EXPECT_EQ(frontWindowURL(ax, application), "https://deep.example");
    chainTo(13);
    EXPECT_EQ(frontWindowURL(ax, application), std::nullopt);

    // No windows, or an empty list: nothing.
    ax.set(application, ax::windows, AccessibilityValue::elements({}));
    EXPECT_EQ(frontWindowURL(ax, application), std::nullopt);
    ax.set(application, ax::windows, AccessibilityValue());
    EXPECT_EQ(frontWindowURL(ax, application), std::nullopt);
}

TEST_F(CursorContextTest, BrowsersAreRecognisedByExactEnabledBundleIdentifier) {
    setWindowChildren({element(ax::roleTextField, QStringLiteral("Address"), QStringLiteral("https://a.example"))});
    ax.set(application, ax::bundleIdentifier, "com.apple.safari");
    EXPECT_EQ(website(), std::nullopt);
    ax.set(application, ax::bundleIdentifier, "com.apple.Safari");

    // A disabled Safari row beside the enabled one changes nothing.
    context.setBrowsers(defaultBrowsersPlus({Browser::safari.disabled()}));
    EXPECT_TRUE(context.isEnabledBrowser(QStringLiteral("com.apple.Safari")));
    EXPECT_TRUE(website());
    // Removing the enabled row stops it.
    context.browsers().remove(Browser::safari);
    EXPECT_FALSE(context.isEnabledBrowser(QStringLiteral("com.apple.Safari")));
    EXPECT_EQ(website(), std::nullopt);
}

TEST_F(CursorContextTest, BundleIdentifierComesFromTheRunningApplicationWhenMissing) {
    ax.set(application, ax::bundleIdentifier, AccessibilityValue());
    workspace.running[browserPid] =
        RunningApplication{browserPid, QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox")};
    const WindowInfo info = context.getWindowInfo();
    EXPECT_EQ(info.bundleIdentifier, "org.mozilla.firefox");
    EXPECT_TRUE(info.content);

    workspace.running.clear();
    EXPECT_EQ(context.getWindowInfo().bundleIdentifier, std::nullopt);
}

} // namespace
} // namespace quillmark
