// The broker's address, topic names and the spool on disk.
#include "protocol/text.h"
#include "publish/mqtt_target.h"
#include "publish/reading_message.h"
#include "publish/spool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace calvora {
namespace {

TEST(MqttUrl, ReadsEveryPartAndDefaults) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* user;
        const char* password;
        const char* prefix;
        bool tls;
    };
    const Case cases[] = {
        {"mqtt://broker", "broker", 1883, "", "", "calvora", false},
        {"mqtt://broker:1884/lab/bench1", "broker", 1884, "", "", "lab/bench1", false},
        {"mqtts://ann:p%40ss:w@10.0.0.2/x", "10.0.0.2", 8883, "ann", "p@ss:w", "x", true},
        {"mqtt://ann@[::1]:99/p", "::1", 99, "ann", "", "p", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Outcome<MqttTarget> target = ParseMqttUrl(c.url);
        ASSERT_TRUE(target) << toUtf8(target.reason());
        EXPECT_EQ(target.value().host, c.host);
        EXPECT_EQ(target.value().port, c.port);
        EXPECT_EQ(target.value().user, c.user);
        EXPECT_EQ(target.value().password, c.password);
        EXPECT_EQ(target.value().prefix, c.prefix);
        EXPECT_EQ(target.value().tls, c.tls);
    }
}

TEST(MqttUrl, RefusesWhatCannotBeABroker) {
    for (const char* url :
         {"http://broker/p", "mqtt://", "mqtt://:1883/p", "mqtt://h:0/p", "mqtt://h:65536/p",
          "mqtt://h:12x/p", "mqtt://h:/p", "mqtt://h/a/#", "mqtt://h/a+b", "mqtt://h/a//b", "mqtt://:pw@h/p",
          "mqtt://u:%4@h/p", "mqtt://[::1/p"}) {
        SCOPED_TRACE(url);
        const Outcome<MqttTarget> target = ParseMqttUrl(url);
        EXPECT_FALSE(target);
        EXPECT_FALSE(target.reason().empty());
    }
}

TEST(MqttUrl, DescriptionNeverHoldsThePassword) {
    const Outcome<MqttTarget> target = ParseMqttUrl("mqtts://ann:hunter2@broker:8884/lab");
    ASSERT_TRUE(target);
    EXPECT_EQ(target.value().describe(), "mqtts://ann@broker:8884/lab");
}

TEST(TopicName, OneSafeLevel) {
    EXPECT_EQ(TopicSafe("Supply voltage"), "Supply_voltage");
    EXPECT_EQ(TopicSafe("a/b+c#d\te"), "a_b_c_d_e");
    EXPECT_EQ(TopicSafe("Spannung µV"), "Spannung_µV");
    EXPECT_EQ(TopicSafe(""), "Multimeter");
}

TEST(ReadingMessageJson, TimeInUtcWithMillisecondsAndTheSequence) {
    LiveReading live;
    live.reading.value = 1.5;
    const auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1765289120007));
    const auto message = nlohmann::json::parse(ReadingMessage(live, time, 42));
    EXPECT_EQ(message["kind"], "live");
    EXPECT_EQ(message["value"], 1.5);
    EXPECT_EQ(message["time"], "2025-12-09T14:05:20.007Z");
    EXPECT_EQ(message["seq"], 42);
    EXPECT_EQ(UtcTimeText(std::chrono::system_clock::time_point(std::chrono::milliseconds(-1))),
              "1969-12-31T23:59:59.999Z");
}

// The message is written directly for speed; it must stay exactly what LiveJson (the decode subcommand's
// object) with "time" and "seq" dumps, for every kind of text and number a reading holds.
TEST(ReadingMessageJson, WrittenExactlyAsTheLiveObject) {
    struct Case {
        double value;
        double fullScale;
        const char16_t* unit;
        const char16_t* displayText;
        bool flags;
    };
    const Case cases[] = {
        {1.2345, 4, u"V", u"1.2345", false},
        {-0.0001, 0.004, u"mV", u"-0.0001", true},
        {0, 400000, u"Ω", u"OL", true},
        {123456, 1e20, u"°C", u"-OL", false},
        {1e-7, -4, u"back\\slash", u"quote\" and tab\t\x01", true},
        {3.4e38, 1.0 / 3, u"", u"", false},
    };
    uint64_t seq = 7;
    for (const Case& c : cases) {
        LiveReading live;
        live.reading.functionCode = 13;
        live.reading.functionName = u"VDC";
        live.reading.mode = u"DC";
        live.reading.unit = c.unit;
        live.reading.divisor = 10000;
        live.reading.raw = -12345;
        live.reading.value = static_cast<float>(c.value);
        live.reading.fullScale = c.fullScale;
        live.reading.lowLimit = -c.fullScale;
        live.reading.shortScale = c.flags;
        live.reading.barSegments = 40;
        live.reading.autoRange = !c.flags;
        live.reading.hold = c.flags;
        live.reading.peak = !c.flags;
        live.reading.acPlusDc = c.flags;
        live.reading.displayText = c.displayText;
        live.panel.texts = {u"DC", u"TRMS", c.unit, c.displayText, u"AUTO", u"40", u"H", u"P", u"4 V"};
        live.panel.modeShown = c.flags;
        live.panel.trmsShown = !c.flags;
        live.panel.beepShown = c.flags;
        live.panel.diodeShown = !c.flags;
        const auto time =
            std::chrono::system_clock::time_point(std::chrono::milliseconds(1765289120007 + seq));
        nlohmann::ordered_json expected = LiveJson(live);
        expected["time"] = UtcTimeText(time);
        expected["seq"] = ++seq;
        SCOPED_TRACE(expected.dump());
        EXPECT_EQ(ReadingMessage(live, time, seq),
                  expected.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
}

class SpoolTest : public ::testing::Test {
protected:
    std::string folder_ = "/tmp/calvora-spool-test-" + std::to_string(::getpid());
    void TearDown() override { std::filesystem::remove_all(folder_); }
};

// What the broker acknowledged is never sent again; what was handed out but not acknowledged (a killed
// program) is sent again after the restart, in order, and nothing is lost. Within one segment and across
// several (spent segments are removed as the acknowledgements pass them).
TEST_F(SpoolTest, OnlyTheAcknowledgedAreForgottenAcrossARestart) {
    struct Case {
        int messages;
        int handedOut;
        int acknowledged;
        size_t payloadBytes;
    };
    for (const Case c : {Case{6, 4, 2, 10}, Case{100, 60, 50, 90}, Case{40, 40, 40, 90}, Case{5, 3, 0, 10}}) {
        SCOPED_TRACE(c.messages);
        std::filesystem::remove_all(folder_);
        const std::string payload(c.payloadBytes, 'x');
        {
            Outcome<Spool> spool = Spool::Open(folder_, 16 * 1024);
            ASSERT_TRUE(spool);
            for (int i = 1; i <= c.messages; ++i)
                ASSERT_TRUE(spool.value().Append({"t/" + std::to_string(i), payload, 1}));
            SpoolPosition acknowledged;
            for (int i = 1; i <= c.handedOut; ++i) {
                const std::optional<SpoolEntry> entry = spool.value().Next();
                ASSERT_TRUE(entry);
                EXPECT_EQ(entry->message.topic, "t/" + std::to_string(i));
                if (i == c.acknowledged)
                    acknowledged = entry->end;
            }
            if (c.acknowledged > 0)
                spool.value().Acknowledge(acknowledged);
            EXPECT_EQ(spool.value().count(), uint64_t(c.messages - c.handedOut));
        } // the program stops here without a word (no Tidy)
        Outcome<Spool> spool = Spool::Open(folder_, 16 * 1024);
        ASSERT_TRUE(spool);
        EXPECT_EQ(spool.value().count(), uint64_t(c.messages - c.acknowledged));
        EXPECT_EQ(spool.value().dropped(), 0u);
        ASSERT_TRUE(spool.value().Append({"t/next", "{}", 0}));
        std::vector<std::string> topics;
        SpoolPosition last;
        while (std::optional<SpoolEntry> entry = spool.value().Next()) {
            topics.push_back(entry->message.topic);
            EXPECT_GT(entry->end, last);
            last = entry->end;
        }
        std::vector<std::string> expected;
        for (int i = c.acknowledged + 1; i <= c.messages; ++i)
            expected.push_back("t/" + std::to_string(i));
        expected.push_back("t/next");
        EXPECT_EQ(topics, expected);
        spool.value().Acknowledge(last);
        spool.value().Tidy();
        EXPECT_TRUE(std::filesystem::is_empty(folder_));
    }
}

TEST_F(SpoolTest, AFullSpoolDropsTheOldestAndCountsThem) {
    Outcome<Spool> opened = Spool::Open(folder_, 16 * 1024);
    ASSERT_TRUE(opened);
    Spool& spool = opened.value();
    const std::string payload(90, 'x'); // 100 bytes a line with its topic
    uint64_t appended = 0;
    uint64_t takenEarly = 0;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(spool.Append({"t/" + std::to_string(1000 + i), payload, 1}));
        ++appended;
        // Reading while writing, as the publisher does while it drains.
        if (i % 7 == 0 && spool.Next())
            ++takenEarly;
    }
    EXPECT_LE(spool.bytes(), 16u * 1024);
    EXPECT_GT(spool.dropped(), 0u);
    uint64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
        total += std::filesystem::file_size(entry.path());
    EXPECT_LE(total, 16u * 1024);
    // What remains is the newest messages, in order, and every message is either kept, taken or dropped.
    const uint64_t kept = spool.count();
    std::string last;
    uint64_t taken = 0;
    while (auto entry = spool.Next()) {
        ++taken;
        last = entry->message.topic;
    }
    EXPECT_EQ(taken, kept);
    EXPECT_EQ(appended, takenEarly + spool.dropped() + kept);
    EXPECT_EQ(last, "t/1999");
}

TEST_F(SpoolTest, AFolderThatCannotBeMadeIsSaid) {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ + "/file") << "x";
    const Outcome<Spool> spool = Spool::Open(folder_ + "/file/spool");
    ASSERT_FALSE(spool);
    EXPECT_NE(toUtf8(spool.reason()).find(folder_ + "/file/spool"), std::string::npos);
}

} // namespace
} // namespace calvora
