#include "LoopWatch.h"
#include "PrivateSystem.h"
#include "SpeedServer.h"
#include "SystemNames.h"
#include "platform/linux/transfer/CurlTransferSession.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace skylet {
namespace {

using namespace std::chrono_literals;

/// A session and a real endpoint over TLS.
class EndpointTest : public testing::TestWithParam<const char*> {
  protected:
    struct Result {
        std::optional<TransferResponse> response;
        std::optional<TransferError> error;
    };

    void SetUp() override {
        if (const auto reason = test::PrivateSystem::enter()) {
            GTEST_SKIP() << "needs namespaces: " << reason->toStdString();
        }
        server = std::make_unique<test::SpeedServer>();
        server->speak(QString::fromUtf8(GetParam()));
        makeSession(1h);
    }

    void makeSession(std::chrono::milliseconds renewalInterval) {
        session = std::make_unique<CurlTransferSession>(SessionConfiguration{Seconds(20), Seconds(20)}, epoch, names,
                                                        renewalInterval);
    }

    void head() {
        session->head(
            QUrl(QStringLiteral("https://127.0.0.1/generate_204")),
            [](const TransferResponse& response) { return response.statusCode == 204; },
            [this](auto response, auto error) {
                results.push_back({std::move(response), std::move(error)});
            });
    }

    /// The status of one request after it has ended; absent: it failed.
    std::optional<int> status() {
        const auto count = results.size();
        head();
        EXPECT_TRUE(test::waitUntil([&] { return results.size() > count; }, 30s));
        const auto& response = results.back().response;
        return response ? std::optional(response->statusCode) : std::nullopt;
    }

    /// Asks on and on, as the program does, until `condition` holds; false when it never does.
    template <typename Condition>
    bool askUntil(Condition condition) {
        for (int count = 0; count < 1000 && !condition(); ++count) {
            status();
            test::runFor(5ms);
        }
        return condition();
    }

    std::shared_ptr<NetworkEpoch> epoch = std::make_shared<NetworkEpoch>();
    std::shared_ptr<NameResolver> names = test::systemNames(epoch);
    std::unique_ptr<test::SpeedServer> server;
    std::unique_ptr<CurlTransferSession> session;
    std::vector<Result> results;
};

INSTANTIATE_TEST_SUITE_P(Protocols, EndpointTest, testing::Values("h2", "http/1.1"),
                         [](const auto& suite) { return std::string(suite.param) == "h2" ? "Http2" : "Http1"; });

TEST_P(EndpointTest, RequestsShareOneConnection) {
    for (int count = 0; count < 5; ++count) {
        EXPECT_EQ(status(), 204);
    }
    EXPECT_EQ(server->connections(), 1);
}

TEST_P(EndpointTest, AsksByHeadWithoutABodyOrCookiesOrAnyHeaderOfItsOwn) {
    server->set(
        QStringLiteral("head"),
        {{QStringLiteral("headers"), QJsonArray{QJsonArray{QStringLiteral("set-cookie"), QStringLiteral("a=b")}}}});
    EXPECT_EQ(status(), 204);
    EXPECT_EQ(status(), 204);
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2);
    // What HTTP itself requires, and libcurl's "accept: */*".
    const QStringList allowed = {QStringLiteral(":method"), QStringLiteral(":scheme"), QStringLiteral(":authority"),
                                 QStringLiteral(":path"),   QStringLiteral("host"),    QStringLiteral("accept")};
    for (const auto& request : requests) {
        EXPECT_EQ(request.toObject().value(QStringLiteral("method")).toString(), QStringLiteral("HEAD"));
        const auto headers = request.toObject().value(QStringLiteral("headers")).toArray();
        EXPECT_FALSE(headers.isEmpty());
        for (const auto& header : headers) {
            EXPECT_TRUE(allowed.contains(header.toArray().at(0).toString()))
                << header.toArray().at(0).toString().toStdString();
        }
    }
}

TEST_P(EndpointTest, AFreshConnectionBesideTheKeptOneResumesItsTlsSession) {
    makeSession(100ms);
    EXPECT_TRUE(askUntil([this] { return server->connections() >= 3; }));
    int resumed = 0;
    for (const auto& value : server->requests()) {
        const auto request = value.toObject();
        const bool isFirst = request.value(QStringLiteral("connection")).toInt() == 0;
        const bool isResumed = request.value(QStringLiteral("resumed")).toBool();
        EXPECT_EQ(isResumed, !isFirst);
        resumed += isResumed ? 1 : 0;
    }
    EXPECT_GT(resumed, 0);
}

TEST_P(EndpointTest, AnAnswerThatIsNotAcceptedIsToldAndEndsItsConnection) {
    EXPECT_EQ(status(), 204);
    server->set(QStringLiteral("head"), {{QStringLiteral("status"), 302}});
    EXPECT_EQ(status(), 302);
    EXPECT_EQ(server->connections(), 1);
    server->set(QStringLiteral("head"), {});
    EXPECT_EQ(status(), 204);
    EXPECT_EQ(server->connections(), 2);
}

TEST_P(EndpointTest, OnAnotherNetworkTheTlsSessionIsResumed) {
    EXPECT_EQ(status(), 204);
    epoch->advance();
    EXPECT_EQ(status(), 204);
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests.first().toObject().value(QStringLiteral("resumed")).toBool());
    EXPECT_TRUE(requests.last().toObject().value(QStringLiteral("resumed")).toBool());
    EXPECT_EQ(server->connections(), 2);
}

TEST_P(EndpointTest, AnotherNetworkGetsAnotherConnection) {
    EXPECT_EQ(status(), 204);
    epoch->advance();
    EXPECT_EQ(status(), 204);
    EXPECT_EQ(server->connections(), 2);
}

TEST_P(EndpointTest, AKeptConnectionIsReplacedByAFreshOneWithoutALoss) {
    makeSession(100ms);
    EXPECT_TRUE(askUntil([this] { return server->connections() >= 3; }));
    for (const auto& result : results) {
        EXPECT_TRUE(result.response && result.response->statusCode == 204);
    }
}

TEST_P(EndpointTest, AHostThatIsDeadDoesNotKeepAnothersConnectionFromBeingReplaced) {
    makeSession(100ms);
    const QUrl dead(QStringLiteral("https://127.0.0.3/generate_204"));
    EXPECT_TRUE(askUntil([&] {
        session->head(
            dead, [](const auto&) { return true; }, [](const auto&, const auto&) {});
        return server->connections() >= 3;
    }));
}

TEST_P(EndpointTest, AConnectionThatWasNotUsedForLongIsNotUsedAgain) {
    makeSession(50ms);
    EXPECT_EQ(status(), 204);
    test::runFor(200ms);
    const auto before = server->connections();
    EXPECT_EQ(status(), 204);
    EXPECT_EQ(server->connections(), before + 1) << "one, in which the answer came";
}

TEST_P(EndpointTest, AConnectionThatTheServerHasClosedMeanwhileIsMadeAnewInTheResponseTime) {
    EXPECT_EQ(status(), 204);
    server->drop(QStringLiteral("close"));
    EXPECT_EQ(status(), 204);
    EXPECT_EQ(server->connections(), 2);
}

TEST_P(EndpointTest, NoConnectionIsReplacedBeforeItsTime) {
    for (int count = 0; count < 50; ++count) {
        status();
    }
    EXPECT_EQ(server->connections(), 1);
}

TEST_P(EndpointTest, WhereNoFreshConnectionCanBeMadeTheKeptOneIsNotAskedAgain) {
    makeSession(100ms);
    EXPECT_EQ(status(), 204);
    server->turnHostile(
        {{QStringLiteral("stage"), QStringLiteral("accept")}, {QStringLiteral("deed"), QStringLiteral("reset")}});
    EXPECT_TRUE(askUntil([this] { return results.back().error.has_value(); }));
    EXPECT_EQ(status(), std::nullopt) << "and stays so for as long as no new one can be made";
    server->turnHostile({});
    EXPECT_EQ(status(), 204);
}

TEST_P(EndpointTest, AProxyOverTlsThatIsSlowToConnectIsWaitedFor) {
    qputenv("https_proxy", "https://127.0.0.1");
    session = std::make_unique<CurlTransferSession>(SessionConfiguration{Seconds(1), Seconds(1)}, epoch, names);
    server->turnHostile(
        {{QStringLiteral("stage"), QStringLiteral("request")}, {QStringLiteral("deed"), QStringLiteral("stall")}});
    const auto before = test::Holdings::now().descriptors;
    EXPECT_EQ(status(), std::nullopt);
    test::runFor(100ms);
    qunsetenv("https_proxy");
    EXPECT_GT(test::Holdings::now().descriptors, before) << "its connection is there still";
}

TEST_P(EndpointTest, ARequestThatThisProgramIsLateToSendIsNotLate) {
    EXPECT_EQ(status(), 204);
    const auto begun = std::chrono::steady_clock::now();
    head();
    QThread::msleep(300);
    ASSERT_TRUE(test::waitUntil([this] { return results.size() == 2; }, 30s));
    const Seconds elapsed = std::chrono::steady_clock::now() - begun;
    const auto localDelay = results.back().response.value().localDelay;
    EXPECT_GE(localDelay, Seconds(0.29));
    EXPECT_LE(localDelay, elapsed);
}

TEST_P(EndpointTest, AnAnswerThatThisProgramIsLateToReadIsNotLate) {
    EXPECT_EQ(status(), 204);
    std::optional<Seconds> localDelay;
    for (int attempt = 0; attempt < 50 && !localDelay; ++attempt) {
        const auto count = results.size();
        head();
        // One turn of the loop sends the request. The answer may be as quick.
        QCoreApplication::processEvents();
        const bool isWaiting = results.size() == count;
        QThread::msleep(300);
        ASSERT_TRUE(test::waitUntil([&] { return results.size() > count; }, 30s));
        if (isWaiting) {
            localDelay = results.back().response.value().localDelay;
        }
    }
    ASSERT_TRUE(localDelay.has_value());
    EXPECT_GE(*localDelay, Seconds(0.2));
}

TEST_P(EndpointTest, TheTimeToReadAnAnswerIsNotTheServers) {
    EXPECT_EQ(status(), 204);
    EXPECT_GT(results.back().response.value().localDelay, Seconds(0));
}

TEST_P(EndpointTest, AProgramThatIsNotBusyIsNotHeldUp) {
    EXPECT_EQ(status(), 204);
    // A busy machine may hold any single one up.
    bool isEverPrompt = false;
    for (int attempt = 0; attempt < 100 && !isEverPrompt; ++attempt) {
        status();
        isEverPrompt = results.back().response.value().localDelay < Seconds(0.002);
    }
    EXPECT_TRUE(isEverPrompt);
}

TEST_P(EndpointTest, ConnectionsAreLoggedWhenTheyAreMadeAndClosed) {
    const test::LogCapture log(QStringLiteral("skylet.*=true"));
    EXPECT_EQ(status(), 204);
    EXPECT_TRUE(log.text().contains(QStringLiteral("skylet.transfer: 127.0.0.1: connecting")))
        << log.text().toStdString();
    EXPECT_FALSE(log.text().contains(QStringLiteral("closed")));
    session.reset();
    EXPECT_TRUE(log.text().contains(QStringLiteral("closed"))) << log.text().toStdString();
}

TEST_P(EndpointTest, NoProxysPasswordIsInAnErrorText) {
    qputenv("https_proxy", "foo://user:secret@127.0.0.1:1080");
    session = std::make_unique<CurlTransferSession>(SessionConfiguration{Seconds(3), Seconds(3)}, epoch, names);
    EXPECT_EQ(status(), std::nullopt);
    qunsetenv("https_proxy");
    EXPECT_TRUE(results.back().error->description.contains(QStringLiteral("foo://127.0.0.1")))
        << results.back().error->description.toStdString();
    EXPECT_FALSE(results.back().error->description.contains(QStringLiteral("secret")));
}

TEST_P(EndpointTest, NothingIsLoggedByDefault) {
    const test::LogCapture log;
    EXPECT_EQ(status(), 204);
    server->drop(QStringLiteral("reset"));
    EXPECT_EQ(status(), 204);
    session.reset();
    EXPECT_EQ(log.text(), QString());
}

} // namespace
} // namespace skylet
