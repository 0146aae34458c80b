// calvora-cli monitor --mqtt end to end: the simulator's readings reach a real broker, the broker's state is
// said on standard error, the password is hidden from process lists, and a killed monitor leaves "offline".
#include "tests/support/mqtt_broker.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace calvora {
namespace {

using namespace std::chrono_literals;
using testing::BuildPath;
using testing::ChildProcess;
using testing::WaitFor;

// The arguments of the running process whose command line holds `needle`, joined by spaces.
std::string CommandLineWith(const std::string& needle) {
    DIR* proc = ::opendir("/proc");
    std::string found;
    while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
        std::ifstream file(std::string("/proc/") + entry->d_name + "/cmdline");
        std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(needle) != std::string::npos && line.find("calvora-cli") != std::string::npos)
            found = line;
    }
    if (proc)
        ::closedir(proc);
    return found;
}

TEST(MonitorMqtt, ReadingsReachTheBrokerAndAKilledMonitorLeavesOffline) {
    if (!testing::MosquittoInstalled())
        GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps.sh installs it)";
    const std::string folder = "/tmp/calvora-monitor-mqtt-" + std::to_string(::getpid());
    testing::Broker broker(folder + "/broker");
    ASSERT_TRUE(broker.Start());
    testing::Subscriber subscriber(broker.port(), "bench/#");
    ASSERT_TRUE(subscriber.subscribed());
    testing::SimulatorProcess simulator({"--rate", "100"});
    ASSERT_FALSE(simulator.devicePath().empty());

    const std::string port = std::to_string(broker.port());
    ChildProcess monitor({BuildPath("tools/cli/calvora-cli"), "monitor", "--port", simulator.devicePath(),
                          "--mqtt", "mqtt://ann:topsecret@127.0.0.1:" + port + "/bench", "--qos", "1",
                          "--spool", folder + "/spool"},
                         true);
    std::vector<std::string> said;
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string line = monitor.ReadLine(50ms);
            if (line.starts_with("calvora-cli: "))
                said.push_back(line);
            return !said.empty() && said.back().find("connected") != std::string::npos;
        },
        10s));
    EXPECT_EQ(said.back(),
              "calvora-cli: MQTT Multimeter: connected to mqtt://ann@127.0.0.1:" + port + "/bench");
    ASSERT_TRUE(WaitFor([&] { return subscriber.payloads("bench/Multimeter/reading").size() >= 20; }, 10s));

    const std::string arguments = CommandLineWith("@127.0.0.1:" + port);
    EXPECT_NE(arguments.find("mqtt://ann:*********@127.0.0.1"), std::string::npos) << arguments;
    EXPECT_EQ(arguments.find("topsecret"), std::string::npos) << arguments;

    monitor.Stop(SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return subscriber.payloads("bench/Multimeter/status").size() == 2; }, 10s));
    EXPECT_EQ(subscriber.payloads("bench/Multimeter/status"),
              (std::vector<std::string>{"online", "offline"}));
    const std::vector<std::string> readings = subscriber.payloads("bench/Multimeter/reading");
    for (size_t i = 0; i < readings.size(); ++i)
        EXPECT_EQ(nlohmann::json::parse(readings[i])["seq"], i + 1);
    std::filesystem::remove_all(folder);
}

// Two receivers, each under its own name: each publishes on its own topics with its own count, and no
// reading crosses to the other's topic.
TEST(MonitorMqtt, SeveralReceiversPublishUnderTheirOwnNames) {
    if (!testing::MosquittoInstalled())
        GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps.sh installs it)";
    const std::string folder = "/tmp/calvora-monitor-meters-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder + "/config");
    ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    testing::Broker broker(folder + "/broker");
    ASSERT_TRUE(broker.Start());
    testing::Subscriber subscriber(broker.port(), "lab/#");
    ASSERT_TRUE(subscriber.subscribed());
    testing::SimulatorProcess voltage({"--rate", "100"});
    testing::SimulatorProcess current({"--rate", "50", "--function", "0"});
    ASSERT_FALSE(voltage.devicePath().empty());
    ASSERT_FALSE(current.devicePath().empty());
    ChildProcess naming(
        {BuildPath("tools/cli/calvora-cli"), "name", "--port", current.devicePath(), "Load current"});
    ASSERT_EQ(naming.Wait(5s), 0);

    ChildProcess monitor({BuildPath("tools/cli/calvora-cli"), "monitor", "--port", voltage.devicePath(),
                          "--port", current.devicePath(), "--mqtt",
                          "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/lab", "--spool",
                          folder + "/spool"});
    ASSERT_TRUE(WaitFor(
        [&] {
            return subscriber.payloads("lab/Multimeter/reading").size() >= 20 &&
                   subscriber.payloads("lab/Load_current/reading").size() >= 10;
        },
        10s));
    monitor.Stop(SIGINT);
    EXPECT_EQ(monitor.Wait(10s), 0);
    for (const auto& [name, function] :
         {std::pair<std::string, std::string>{"Multimeter", "VDC"}, {"Load_current", "VAC"}}) {
        const std::string topic = "lab/" + name;
        const std::vector<std::string> readings = subscriber.payloads(topic + "/reading");
        for (size_t i = 0; i < readings.size(); ++i) {
            const auto reading = nlohmann::json::parse(readings[i]);
            EXPECT_EQ(reading["seq"], i + 1) << topic;
            EXPECT_EQ(reading["functionName"], function) << topic;
        }
        ASSERT_TRUE(WaitFor([&] { return subscriber.payloads(topic + "/status").size() == 2; }, 10s));
        EXPECT_EQ(subscriber.payloads(topic + "/status").back(), "offline") << topic;
    }
    ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(folder);
}

TEST(MonitorMqtt, ABadBrokerAddressIsBadUsage) {
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--mqtt", "http://broker/lab"},
          std::vector<std::string>{"--mqtt", "mqtt://broker/lab", "--ca-file", "/etc/hostname"},
          std::vector<std::string>{"--mqtt", "mqtt://broker/lab", "--qos", "2"}}) {
        std::vector<std::string> arguments = {BuildPath("tools/cli/calvora-cli"), "monitor", "--port",
                                              "/dev/null"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        ChildProcess monitor(arguments, true);
        const std::string line = monitor.ReadLine(5s);
        EXPECT_EQ(monitor.Wait(5s), 2) << line;
        EXPECT_FALSE(line.empty());
    }
}

} // namespace
} // namespace calvora
