#include "ui/settings/GeneralSettingsTab.h"
#include "ui/settings/ScriptingSettingsTab.h"

#include "SettingsFixtures.h"
#include "expansion/scripts/ScriptDispatcher.h"
#include "support/LogCapture.h"
#include "ui/shell/MenuModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillmark;
using namespace quillmark::test;

namespace {

template <class T> T* child(const QWidget& root, const char* name) {
    return root.findChild<T*>(QLatin1String(name));
}

// A user's choice in a picker: the entry becomes current and the picker reports it as chosen.
void choose(QComboBox* picker, int index) {
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
}

class SettingsTabsTest : public ::testing::Test {
protected:
    FakeUserDefaults defaults;
    ShellServices shell;
    SettingsServices services{defaults, shell};
};

TEST_F(SettingsTabsTest, EveryControlWritesItsExactValueAtOnce) {
    std::unique_ptr<GeneralSettingsTab> general(services.general());
    ScriptingSettingsTab scripting(defaults);
    auto* toggle = child<QCheckBox>(*general, "expansionEnabled");
    auto* trigger = child<QComboBox>(*general, "triggerMode");
    auto* size = child<QComboBox>(*general, "bubbleSize");
    auto* slider = child<QSlider>(scripting, "scriptTimeout");
    shell.makeAllowed();

    struct Case {
        const char* what;
        std::function<void()> act;
        const char* key;
        QVariant stored;
    };
    const std::vector<Case> cases = {
        {"toggle off", [&] { toggle->click(); }, "expansionEnabled", false},
        {"toggle on", [&] { toggle->click(); }, "expansionEnabled", true},
        {"after delimiter", [&] { choose(trigger, 1); }, "triggerMode", "afterDelimiter"},
        {"immediate", [&] { choose(trigger, 0); }, "triggerMode", "immediate"},
        {"small", [&] { choose(size, 0); }, "bubbleSize", "small"},
        {"large", [&] { choose(size, 2); }, "bubbleSize", "large"},
        {"medium", [&] { choose(size, 1); }, "bubbleSize", "medium"},
        {"slider to 1", [&] { slider->triggerAction(QAbstractSlider::SliderToMinimum); }, "scriptTimeout", 1.0},
        {"slider to 28", [&] { slider->triggerAction(QAbstractSlider::SliderToMaximum); }, "scriptTimeout", 28.0},
        {"one step down", [&] { slider->triggerAction(QAbstractSlider::SliderSingleStepSub); }, "scriptTimeout", 27.0},
    };
    for (const Case& c : cases) {
        c.act();
        const QVariant stored = defaults.storedValues().value(QLatin1String(c.key));
        EXPECT_EQ(stored, c.stored) << c.what;
        EXPECT_EQ(stored.typeId(), c.stored.typeId()) << c.what;
    }
    EXPECT_EQ(child<QLabel>(scripting, "scriptTimeoutLabel")->text(), "Script Timeout: 27s");
    EXPECT_EQ(trigger->itemText(1), "After Space/Punctuation");
    EXPECT_EQ(size->itemText(0), "Small");
}

TEST_F(SettingsTabsTest, NothingStoredShowsTheDefaultsAndWritesNothing) {
    std::unique_ptr<GeneralSettingsTab> general(services.general());
    ScriptingSettingsTab scripting(defaults);
    EXPECT_TRUE(child<QCheckBox>(*general, "expansionEnabled")->isChecked());
    EXPECT_EQ(child<QComboBox>(*general, "triggerMode")->currentText(), "Immediate");
    EXPECT_EQ(child<QComboBox>(*general, "bubbleSize")->currentText(), "Medium");
    EXPECT_EQ(child<QSlider>(scripting, "scriptTimeout")->value(), 5);
    EXPECT_EQ(child<QLabel>(scripting, "scriptTimeoutLabel")->text(), "Script Timeout: 5s");
    EXPECT_TRUE(defaults.storedValues().isEmpty());
}

TEST_F(SettingsTabsTest, ChangesMadeElsewhereShowAtOnceAndUnknownTextsAreNotWrittenBack) {
    std::unique_ptr<GeneralSettingsTab> general(services.general());
    ScriptingSettingsTab scripting(defaults);
    toggleExpansionEnabled(defaults); // the menu's switch
    EXPECT_FALSE(child<QCheckBox>(*general, "expansionEnabled")->isChecked());
    defaults.set("triggerMode", QStringLiteral("afterDelimiter"));
    EXPECT_EQ(child<QComboBox>(*general, "triggerMode")->currentText(), "After Space/Punctuation");
    defaults.set("bubbleSize", QStringLiteral("large"));
    EXPECT_EQ(child<QComboBox>(*general, "bubbleSize")->currentText(), "Large");
    defaults.set("scriptTimeout", 12.0);
    EXPECT_EQ(child<QSlider>(scripting, "scriptTimeout")->value(), 12);

    // Texts the readers do not know read as immediate and medium, and stay as they were stored.
    defaults.set("triggerMode", QStringLiteral("AfterDelimiter"));
    defaults.set("bubbleSize", QStringLiteral("huge"));
    EXPECT_EQ(child<QComboBox>(*general, "triggerMode")->currentText(), "Immediate");
    EXPECT_EQ(child<QComboBox>(*general, "bubbleSize")->currentText(), "Medium");
    EXPECT_EQ(defaults.string("triggerMode"), "AfterDelimiter");
    EXPECT_EQ(defaults.string("bubbleSize"), "huge");
}

TEST_F(SettingsTabsTest, TheTimeoutShownIsTheOneThePipelineUses) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        QVariant stored; // invalid: nothing stored
        int expected;
    };
    const std::vector<Case> cases = {
        {"absent", QVariant(), 5}, {"7.9", 7.9, 7},
        {"28.9", 28.9, 28},        {"0.5", 0.5, 1},
        {"-3", -3.0, 1},           {"whole -3", qlonglong(-3), 1},
        {"1e300", 1e300, 28},      {"huge whole", std::numeric_limits<qlonglong>::max(), 28},
        {"NaN", std::nan(""), 1},  {"+inf", inf, 28},
        {"-inf", -inf, 1},         {"text 7", QStringLiteral("7"), 5},
    };
    for (const Case& c : cases) {
        FakeUserDefaults stored;
        if (c.stored.isValid())
            stored.set("scriptTimeout", c.stored);
        const QVariantMap before = stored.storedValues();
        ScriptingSettingsTab tab(stored);
        EXPECT_EQ(ScriptingSettingsTab::shownSeconds(stored), c.expected) << c.what;
        EXPECT_EQ(static_cast<int>(scriptTimeout(stored)), c.expected) << c.what;
        EXPECT_EQ(child<QSlider>(tab, "scriptTimeout")->value(), c.expected) << c.what;
        EXPECT_EQ(child<QLabel>(tab, "scriptTimeoutLabel")->text(), QString("Script Timeout: %1s").arg(c.expected))
            << c.what;
        // Showing it writes nothing back (NaN compares unequal to itself, so compare the texts).
        EXPECT_EQ(stored.storedValues().keys(), before.keys()) << c.what;
        EXPECT_EQ(stored.storedValues().value("scriptTimeout").toString(), before.value("scriptTimeout").toString())
            << c.what;
    }
}

TEST_F(SettingsTabsTest, ARequiredOrPendingUpdateHoldsTheToggleAndShowsTheNotice) {
    using Kind = RequiredUpdateStatus::Kind;
    struct Case {
        Kind kind;
        std::function<void(ShellServices&)> reach;
        bool held;
    };
    const std::vector<Case> cases = {
        {Kind::checking, [](ShellServices&) {}, true},
        {Kind::required, [](ShellServices& s) { s.makeRequired(); }, true},
        {Kind::allowed, [](ShellServices& s) { s.makeAllowed(); }, false},
        {Kind::unavailable, [](ShellServices& s) { s.failCheck(); }, false},
    };
    for (const Case& c : cases) {
        ShellServices status;
        c.reach(status);
        ASSERT_EQ(status.policy->status().kind, c.kind);
        SettingsServices over(defaults, status);
        std::unique_ptr<GeneralSettingsTab> tab(over.general());
        EXPECT_EQ(child<QCheckBox>(*tab, "expansionEnabled")->isEnabled(), !c.held) << int(c.kind);
        EXPECT_EQ(tab->showsRequiredUpdateNotice(), c.held) << int(c.kind);
        EXPECT_TRUE(child<QCheckBox>(*tab, "expansionEnabled")->isChecked());
    }
    ShellServices old("239", {13, 6, 0});
    old.makeRequired();
    ASSERT_EQ(old.policy->status().kind, Kind::incompatible);
    SettingsServices over(defaults, old);
    std::unique_ptr<GeneralSettingsTab> incompatible(over.general());
    EXPECT_TRUE(child<QCheckBox>(*incompatible, "expansionEnabled")->isEnabled());
    EXPECT_FALSE(incompatible->showsRequiredUpdateNotice());

    // One tab through the changes: held while checking, restored once allowed, held again when required.
    std::unique_ptr<GeneralSettingsTab> tab(services.general());
    defaults.set("expansionEnabled", false);
    EXPECT_FALSE(child<QCheckBox>(*tab, "expansionEnabled")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(*tab, "expansionEnabled")->isChecked()); // still shows the stored value
    EXPECT_TRUE(tab->showsRequiredUpdateNotice());
    shell.makeAllowed();
    ASSERT_EQ(shell.policy->status().kind, Kind::allowed);
    EXPECT_TRUE(child<QCheckBox>(*tab, "expansionEnabled")->isEnabled());
    EXPECT_FALSE(tab->showsRequiredUpdateNotice());
    EXPECT_NE(tab->findChild<QLabel*>("expansion-readiness-title"), nullptr);
    EnvelopeSpec newer = shell.spec(); // a later policy that blocks this build
    newer.revision = 6;
    shell.accept(newer);
    ASSERT_EQ(shell.policy->status().kind, Kind::required);
    EXPECT_FALSE(child<QCheckBox>(*tab, "expansionEnabled")->isEnabled());
    EXPECT_TRUE(tab->showsRequiredUpdateNotice());
    EXPECT_NE(tab->findChild<QWidget*>("required-update-notice"), nullptr);
}

TEST_F(SettingsTabsTest, TheAccessibilityRowPromptsFirstThenOpensTheSettings) {
    services.permissions.publishAccessibilityGranted(false);
    std::unique_ptr<GeneralSettingsTab> tab(services.general());
    tab->show();
    QPushButton* open = visibleButton(*tab, "Open Settings…");
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(child<QWidget>(*tab, "accessibilityGranted")->isVisible());
    open->click();
    EXPECT_EQ(services.permission.prompts, 1);
    EXPECT_EQ(services.permission.settingsOpened, 0);
    open->click();
    EXPECT_EQ(services.permission.prompts, 1);
    EXPECT_EQ(services.permission.settingsOpened, 1);
    services.permissions.publishAccessibilityGranted(true);
    EXPECT_EQ(visibleButton(*tab, "Open Settings…"), nullptr);
    EXPECT_TRUE(child<QWidget>(*tab, "accessibilityGranted")->isVisible());
}

TEST_F(SettingsTabsTest, LaunchAtLoginShowsWhatTheLoginItemReports) {
    std::unique_ptr<GeneralSettingsTab> tab(services.general());
    auto* toggle = child<QCheckBox>(*tab, "launchAtLogin");
    EXPECT_FALSE(toggle->isChecked());
    services.loginItem.enabled = true; // switched on elsewhere: read when the tab is shown
    tab->show();
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(services.loginItem.enabled);
    EXPECT_FALSE(toggle->isChecked());

    LogCapture log("app.quillmark.Settings");
    services.loginItem.failure = QStringLiteral("Permission denied");
    toggle->click();
    EXPECT_FALSE(toggle->isChecked()); // a failed registration never shows as on
    services.loginItem.failure.reset();
    toggle->click();
    ASSERT_TRUE(toggle->isChecked());
    services.loginItem.failure = QStringLiteral("Read-only file system");
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(log.messages(QtCriticalMsg),
              (std::vector<QString>{"Failed to register login item: Permission denied",
                                    "Failed to unregister login item: Read-only file system"}));
    EXPECT_EQ(services.loginItem.calls, 4);
}

} // namespace
