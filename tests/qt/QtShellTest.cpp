// Qt: the shell hands the about window's targets to the desktop whole: the
// scheme, the address and the mail subject with its blanks.
#include "ui/qt/QtShell.h"
#include "platform/Product.h"
#include "tests/qt/QtTestSupport.h"
#include "ui/AboutDlg.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <QUrlQuery>

#include <vector>

// Stands in for the desktop's browser and mail program.
class CUrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;

public slots:
    void Open(const QUrl& url) { urls.push_back(url); }
};

namespace {

// Registered for the life of one test only.
class CCatchingUrls {
public:
    CCatchingUrls()
    {
        for (const char* pszScheme : {"http", "mailto"})
            QDesktopServices::setUrlHandler(pszScheme, &catcher, "Open");
    }
    ~CCatchingUrls()
    {
        for (const char* pszScheme : {"http", "mailto"})
            QDesktopServices::unsetUrlHandler(pszScheme);
    }
    CCatchingUrls(const CCatchingUrls&) = delete;
    CCatchingUrls& operator=(const CCatchingUrls&) = delete;

    CUrlCatcher catcher;
};

TEST(QtShellTest, OpensTheWebAndMailTargetsAsTheyAre)
{
    TestApplication();
    CCatchingUrls desktop;
    CQtShell shell;
    shell.Open(std::string("http://") + WEB_ADDRESS);
    shell.Open(std::string("mailto:") + SUPPORT_EMAIL + MAIL_SUBJECT);

    const std::vector<QUrl>& urls = desktop.catcher.urls;
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].scheme(), "http");
    EXPECT_EQ(urls[0].host(), WEB_ADDRESS);
    EXPECT_EQ(urls[1].scheme(), "mailto");
    EXPECT_EQ(urls[1].path(), SUPPORT_EMAIL);
    EXPECT_EQ(QUrlQuery(urls[1]).queryItemValue("Subject", QUrl::FullyDecoded), "Firmware Update Program");
    EXPECT_TRUE(urls[1].isValid());
}

TEST(QtShellTest, SaysWhetherTheDesktopCouldOpenTheTarget)
{
    TestApplication();
    CQtShell shell;
    {
        CCatchingUrls desktop;
        EXPECT_TRUE(shell.Open(std::string("http://") + WEB_ADDRESS));
        EXPECT_TRUE(shell.Open(std::string("mailto:") + SUPPORT_EMAIL + MAIL_SUBJECT));
        EXPECT_EQ(desktop.catcher.urls.size(), 2u);
    }
    // The offscreen platform is a desktop without a browser or mail program.
    EXPECT_FALSE(shell.Open(std::string("http://") + WEB_ADDRESS));
    EXPECT_FALSE(shell.Open(std::string("mailto:") + SUPPORT_EMAIL + MAIL_SUBJECT));
}

}  // namespace

#include "QtShellTest.moc"
