// What the desktop is handed for an address.

#include <gtest/gtest.h>

#include <QUrl>

#include "platform/qt/QtLinks.h"

namespace {

TEST(QtLinks, APathIsALocalFileNamedByItsBytes) {
    struct Case {
        const char* address;
        const char* url;
    };
    const Case cases[] = {
        {"/home/a/caf\xE9.txt", "file:///home/a/caf%E9.txt"},
        {"/home/a/with space #1?.txt", "file:///home/a/with%20space%20%231%3F.txt"},
        {"/home/a/caf\xC3\xA9.txt", "file:///home/a/caf%C3%A9.txt"},
        {"https://www.example.com/", "https://www.example.com/"},
    };
    for (const Case& c : cases) {
        const QUrl url = kv::qt::linkUrl(c.address);
        EXPECT_EQ(url.toEncoded().toStdString(), c.url) << c.address;
    }
    // The name is the file's: the bytes come back from the address as given.
    const QUrl url = kv::qt::linkUrl("/tmp/x\xFF\xFE.txt");
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(QByteArray::fromPercentEncoding(url.toEncoded(QUrl::RemoveScheme)).toStdString(),
              "///tmp/x\xFF\xFE.txt");
}

}  // namespace
