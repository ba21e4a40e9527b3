#include "platform/linux/transfer/names/ProxySettings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace skylet {
namespace {

const QUrl target(QStringLiteral("https://www.probe.example/generate_204"));

std::optional<Proxy> proxy(const std::map<std::string, QByteArray>& variables, const QUrl& url = target) {
    for (const auto& [name, value] : variables) {
        qputenv(name.c_str(), value);
    }
    auto found = proxyFor(url);
    for (const auto& [name, value] : variables) {
        qunsetenv(name.c_str());
    }
    return found;
}

TEST(ProxySettings, AnEmptyEnvironmentNamesNone) {
    EXPECT_FALSE(proxy({}).has_value());
    EXPECT_FALSE(proxy({{"https_proxy", ""}}).has_value());
}

TEST(ProxySettings, OneForPlainHttpIsOfNoConcern) {
    EXPECT_FALSE(proxy({{"http_proxy", "http://proxy.example:3128"}}).has_value());
}

TEST(ProxySettings, TheMoreParticularVariableAndSmallLettersGoFirst) {
    EXPECT_EQ(proxy({{"all_proxy", "http://d"}, {"ALL_PROXY", "http://e"}})->host, QStringLiteral("d"));
    EXPECT_EQ(proxy({{"HTTPS_PROXY", "http://c"}, {"all_proxy", "http://d"}})->host, QStringLiteral("c"));
    EXPECT_EQ(proxy({{"https_proxy", "http://b"}, {"HTTPS_PROXY", "http://c"}})->host, QStringLiteral("b"));
}

TEST(ProxySettings, HostAndPortAreRead) {
    const auto named = proxy({{"https_proxy", "http://user:secret@proxy.example:3128/"}});
    EXPECT_EQ(named->host, QStringLiteral("proxy.example"));
    EXPECT_EQ(named->port, 3128);
    EXPECT_EQ(named->url, "http://user:secret@proxy.example:3128");
    EXPECT_EQ(proxy({{"https_proxy", "http://[2001:db8::1]:3128"}})->host, QStringLiteral("2001:db8::1"));
}

TEST(ProxySettings, WithoutASchemeItIsHttpAndWithoutAPort1080) {
    const auto named = proxy({{"https_proxy", "proxy.example"}});
    EXPECT_EQ(named->host, QStringLiteral("proxy.example"));
    EXPECT_EQ(named->port, 1080);
    EXPECT_FALSE(named->wantsAddress);
    EXPECT_EQ(proxy({{"https_proxy", "proxy.example:8080"}})->port, 8080);
}

TEST(ProxySettings, ATextThatNamesNoHostIsAProxyNobodyReaches) {
    for (const auto* text :
         {"http://proxy.example:3128 ", "http://127.0.0.1:99999", "socks5://127.0.0.1:1080x", "x://[::1"}) {
        const auto named = proxy({{"https_proxy", text}});
        ASSERT_TRUE(named.has_value()) << text;
        EXPECT_TRUE(named->host.isEmpty()) << text;
        EXPECT_FALSE(named->wantsAddress) << "the target would be reached without it: " << text;
    }
    for (const auto* text : {"::::", "socks5://[::1", "http://", "proxy..x", "-"}) {
        const auto named = proxy({{"https_proxy", text}});
        ASSERT_TRUE(named.has_value()) << text;
        EXPECT_TRUE(named->host.isEmpty() || named->url.contains(named->host.toUtf8())) << text;
    }
}

TEST(ProxySettings, OneOverTlsListensAt443) {
    EXPECT_EQ(proxy({{"https_proxy", "https://proxy.example"}})->port, 443);
}

TEST(ProxySettings, TlsWithTheProxyIsWantedByItsSchemeAlone) {
    EXPECT_TRUE(proxy({{"https_proxy", "https://proxy.example"}})->isOverTls);
    EXPECT_FALSE(proxy({{"https_proxy", "http://proxy.example:443"}})->isOverTls);
    EXPECT_FALSE(proxy({{"https_proxy", "proxy.example:443"}})->isOverTls);
}

TEST(ProxySettings, SocksWithoutNamesIsToldTheAddress) {
    EXPECT_TRUE(proxy({{"all_proxy", "socks4://proxy.example"}})->wantsAddress);
    EXPECT_TRUE(proxy({{"all_proxy", "socks5://proxy.example"}})->wantsAddress);
    EXPECT_TRUE(proxy({{"all_proxy", "socks://proxy.example"}})->wantsAddress);
    EXPECT_FALSE(proxy({{"all_proxy", "socks4a://proxy.example"}})->wantsAddress);
    EXPECT_FALSE(proxy({{"all_proxy", "socks5h://proxy.example"}})->wantsAddress);
    EXPECT_FALSE(proxy({{"all_proxy", "http://proxy.example"}})->wantsAddress);
}

TEST(ProxySettings, HostsAndDomainsAreExempt) {
    const auto isProxied = [](const QByteArray& exemptions) {
        return proxy({{"https_proxy", "http://proxy.example"}, {"no_proxy", exemptions}}).has_value();
    };
    EXPECT_FALSE(isProxied("*"));
    EXPECT_FALSE(isProxied("www.probe.example"));
    EXPECT_FALSE(isProxied("WWW.Probe.Example"));
    EXPECT_FALSE(isProxied("probe.example"));
    EXPECT_FALSE(isProxied(".probe.example"));
    EXPECT_FALSE(isProxied("localhost, probe.example. ,127.0.0.1"));
    EXPECT_FALSE(isProxied("localhost example"));
    EXPECT_TRUE(isProxied("obe.example"));
    EXPECT_TRUE(isProxied("other.example"));
    EXPECT_TRUE(isProxied("www.www.probe.example"));
    EXPECT_TRUE(isProxied(","));
    EXPECT_TRUE(isProxied("."));
}

TEST(ProxySettings, ExemptionsInCapitalsCountToo) {
    EXPECT_FALSE(proxy({{"https_proxy", "http://proxy.example"}, {"NO_PROXY", "probe.example"}}).has_value());
}

} // namespace
} // namespace skylet
