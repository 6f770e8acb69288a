// labels: gui
// The Network menu's search settings against simulated plants: Search Addresses... stores the
// ranges and the window searches them, finding modules that answer only at their own address;
// a bad text is refused with its reason and Cancel stores nothing. Broadcast Destination...
// takes a list of destinations.
//
// Tests of the suite may run two at a time in one network namespace, so every test that gives
// modules addresses of their own takes its own block: 127.0.90.x to 127.0.92.x here.
#include "ui_fixture.h"

#include "CCommandActions.h"
#include "CSearchAddressesDlg.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using uitest::ModalAnswerer;
using uitest::OnModal;
using uitest::renderTo;
using uitest::UiFixture;

// A plant where no module is: the broadcast goes there, so that only a search finds anything.
constexpr const char* kNobody = R"({"modules":[]})";

std::string addressText(const nlisim::Mac& mac) {
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(mac[0], 2, 16, QLatin1Char('0'))
        .arg(mac[1], 2, 16, QLatin1Char('0'))
        .arg(mac[2], 2, 16, QLatin1Char('0'))
        .arg(mac[3], 2, 16, QLatin1Char('0'))
        .arg(mac[4], 2, 16, QLatin1Char('0'))
        .arg(mac[5], 2, 16, QLatin1Char('0'))
        .toUpper()
        .toStdString();
}

void press(QDialog* dialog, QDialogButtonBox::StandardButton which) {
    dialog->findChild<QDialogButtonBox*>()->button(which)->click();
}

class NetworkMenuTest : public UiFixture {
  protected:
    // A second simulator whose `count` modules each answer at their own loopback address,
    // counting up from `first`.
    void serveSpread(size_t count, const char* first) {
        nlisim::Plant plant = nlisim::Plant::generate(count, 7);
        plant.spread(first);
        spread_ = std::make_unique<nlisim::Simulator>(std::move(plant));
        spread_->start();
    }
    nlisim::Simulator& spread() { return *spread_; }
    std::string spreadAddress(size_t index) {
        return addressText(spread().withModule(index, [](nlisim::Module& m) { return m.mac; }));
    }
    // The Ethernet addresses the list shows, sorted.
    std::vector<std::string> shown() {
        std::vector<std::string> addresses;
        for (int row = 0; row < list().rowCountShown(); ++row)
            addresses.push_back(list().deviceAtRow(row)->ethernetAddressText());
        std::sort(addresses.begin(), addresses.end());
        return addresses;
    }
    std::string stored(std::string_view value) {
        return profile.GetString(app::kSettingsSection, value).value_or("(none)");
    }
    bool run(uint32_t command) { return frame().commands()->run(command); }

    void TearDown() override {
        UiFixture::TearDown();
        if (spread_) spread_->stop();
        spread_.reset();
    }

  private:
    std::unique_ptr<nlisim::Simulator> spread_;
};

TEST_F(NetworkMenuTest, SearchAddressesStoresTheRangesAndTheWindowFindsTheModulesThere) {
    startJson(kNobody);
    serveSpread(3, "127.0.90.1");
    open();
    ASSERT_EQ(list().rowCountShown(), 0) << "the broadcast reaches no module";
    struct Case {
        const char* typed;
        const char* stored;
        const char* shownOnOpen; // the field as the dialog opens, from the case before
        std::vector<size_t> found;
    };
    const Case cases[] = {
        {"127.0.90.1-127.0.90.3", "127.0.90.1-127.0.90.3", "", {0, 1, 2}},
        {"127.0.90.1\n127.0.90.2-3\n",
         "127.0.90.1, 127.0.90.2-3",
         "127.0.90.1-127.0.90.3",
         {0, 1, 2}},
        {" 127.0.90.2 ;127.0.90.200/30,\t\n",
         "127.0.90.2, 127.0.90.200/30",
         "127.0.90.1\n127.0.90.2-3",
         {1}},
        {"\n", "", "127.0.90.2\n127.0.90.200/30", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QString onOpen;
        OnModal<CSearchAddressesDlg> fill([&](CSearchAddressesDlg* d) {
            onOpen = d->field()->toPlainText();
            d->field()->setPlainText(QString::fromUtf8(c.typed));
            if (&c == &cases[0]) renderTo(d, QStringLiteral("search-addresses"));
            press(d, QDialogButtonBox::Ok);
        });
        ModalAnswerer boxes;
        ASSERT_TRUE(run(frame_cmd::kSearchAddresses));
        EXPECT_EQ(fill.seen, 1);
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
        EXPECT_EQ(onOpen.toStdString(), c.shownOnOpen);
        EXPECT_EQ(stored(app::kSearchValue), c.stored);
        std::vector<std::string> expected;
        for (size_t i : c.found)
            expected.push_back(spreadAddress(i));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown(), expected) << "the window searched again";
    }
}

TEST_F(NetworkMenuTest, SearchAddressesRefusesABadTextWithItsReasonAndKeepsIt) {
    startJson(kNobody);
    serveSpread(1, "127.0.91.1");
    profile.WriteString(app::kSettingsSection, app::kSearchValue, "127.0.91.1");
    open();
    ASSERT_EQ(list().rowCountShown(), 1);
    struct Case {
        const char* typed;
        const char* message;
    };
    const Case cases[] = {
        {"127.0.91.1\n127.0.91",
         "\"127.0.91\" is not an address range: write a.b.c.d, a.b.c.d-a.b.c.e or a.b.c.d/nn."},
        {"127.0.91.9-127.0.91.1",
         "\"127.0.91.9-127.0.91.1\" runs backwards: its first address comes after its last."},
        {"127.0.0.0/15", "\"127.0.0.0/15\" holds 131070 addresses; a search covers at most a /16 "
                         "(65536 addresses)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const int writes = profile.writes;
        const uint64_t asked = spread().counters().packetsReceived;
        QString keptText;
        OnModal<CSearchAddressesDlg> fill([&](CSearchAddressesDlg* d) {
            if (fill.seen == 1) {
                d->field()->setPlainText(QString::fromUtf8(c.typed));
                press(d, QDialogButtonBox::Ok); // refused: the dialog stays
            } else {
                keptText = d->field()->toPlainText();
                press(d, QDialogButtonBox::Cancel);
            }
        });
        ModalAnswerer boxes;
        ASSERT_TRUE(run(frame_cmd::kSearchAddresses));
        EXPECT_EQ(fill.seen, 2) << "the dialog stays open after the refusal";
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], c.message);
        EXPECT_EQ(boxes.captions[0], "Search Addresses");
        EXPECT_EQ(keptText.toStdString(), c.typed);
        EXPECT_EQ(profile.writes, writes);
        EXPECT_EQ(stored(app::kSearchValue), "127.0.91.1");
        EXPECT_EQ(spread().counters().packetsReceived, asked) << "no search was made";
        EXPECT_EQ(list().rowCountShown(), 1);
    }
}

// Cancel, and OK on the text as it opened, store nothing and search nothing.
TEST_F(NetworkMenuTest, SearchAddressesCancelOrAnUntouchedOkStoresNothing) {
    startJson(kNobody);
    serveSpread(2, "127.0.92.1");
    profile.WriteString(app::kSettingsSection, app::kSearchValue, "127.0.92.1");
    open();
    ASSERT_EQ(list().rowCountShown(), 1);
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "Cancel" : "OK untouched");
        const int writes = profile.writes;
        const uint64_t asked = spread().counters().packetsReceived;
        OnModal<CSearchAddressesDlg> fill([cancel](CSearchAddressesDlg* d) {
            if (cancel) d->field()->setPlainText(QStringLiteral("127.0.92.1-2"));
            press(d, cancel ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok);
        });
        ModalAnswerer boxes;
        ASSERT_TRUE(run(frame_cmd::kSearchAddresses));
        EXPECT_EQ(fill.seen, 1);
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_EQ(profile.writes, writes);
        EXPECT_EQ(stored(app::kSearchValue), "127.0.92.1");
        EXPECT_EQ(spread().counters().packetsReceived, asked) << "no search was made";
        EXPECT_EQ(list().rowCountShown(), 1);
    }
}

// Two plants, each behind its own broadcast endpoint, as two networks of the computer are.
class BroadcastListTest : public NetworkMenuTest {
  protected:
    void SetUp() override {
        startJson(R"({"modules":[{"mac":"00:E0:62:00:90:01","name":"First"}]})");
        second_ = std::make_unique<nlisim::Simulator>(nlisim::Plant::fromJson(
            nlisim::Json::parse(R"({"modules":[{"mac":"00:E0:62:00:90:02","name":"Second"}]})")));
        second_->start();
        first = sim().broadcastEndpoint().text();
        second = second_->broadcastEndpoint().text();
        open();
    }
    void TearDown() override {
        NetworkMenuTest::TearDown();
        if (second_) second_->stop();
    }
    // What the broadcast dialog showed as it opened: its field and its explanation.
    struct Opening {
        std::string text;
        QString explanation;
    };
    // Runs Broadcast Destination..., typing each text in turn into the dialog as it opens
    // (after a refusal it opens again) and cancelling it once they are used up.
    std::vector<Opening> choose(const std::vector<std::string>& typed) {
        std::vector<Opening> openings;
        OnModal<QInputDialog> fill([&](QInputDialog* d) {
            openings.push_back({d->textValue().toStdString(), d->labelText()});
            renderTo(d, QStringLiteral("broadcast-destination"));
            if (openings.size() > typed.size()) return d->reject();
            d->setTextValue(QString::fromStdString(typed[openings.size() - 1]));
            d->accept();
        });
        EXPECT_TRUE(run(frame_cmd::kBroadcastDestination));
        return openings;
    }
    std::string first, second;

  private:
    std::unique_ptr<nlisim::Simulator> second_;
};

TEST_F(BroadcastListTest, TakesSeveralDestinationsAndFindsTheModulesOfEach) {
    ASSERT_EQ(shown(), std::vector<std::string>{"00 E0 62 00 90 01"});
    struct Case {
        std::string typed;
        std::string stored;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {first + ", " + second, first + ", " + second, {"00 E0 62 00 90 01", "00 E0 62 00 90 02"}},
        {second, second, {"00 E0 62 00 90 02"}},
        // An interface the dialog offers ("address (interface, its own address)"), with a
        // destination typed after it.
        {first + " (eth9, 10.9.9.9)," + second,
         first + "," + second,
         {"00 E0 62 00 90 01", "00 E0 62 00 90 02"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ModalAnswerer boxes;
        choose({c.typed});
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
        EXPECT_EQ(stored(app::kBroadcastValue), c.stored);
        EXPECT_EQ(shown(), c.found);
    }
}

TEST_F(BroadcastListTest, ABadEntryIsRefusedSayingListsAreTakenAndComesBackToMend) {
    const std::string bad = first + ", plant.local";
    ModalAnswerer boxes;
    const int writes = profile.writes;
    const std::vector<Opening> opened = choose({bad});
    ASSERT_EQ(opened.size(), 2u) << "the dialog opens again after the refusal";
    EXPECT_EQ(opened[1].text, bad) << "with the text to mend";
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "\"" + bad +
                                  "\" is not an address: type a.b.c.d or a.b.c.d:port, with a "
                                  "port from 1 to 65535, or up to 8 of them separated by commas.");
    EXPECT_TRUE(opened[0].explanation.contains(QStringLiteral("separated by commas")))
        << opened[0].explanation.toStdString();
    EXPECT_EQ(profile.writes, writes);
    EXPECT_EQ(stored(app::kBroadcastValue), first);
}

} // namespace
