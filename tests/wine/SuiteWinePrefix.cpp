/*
 * Hands every test in this program one CWinePrefix, kept in a gtest global environment and created
 * on the first call to SuiteWinePrefix. The directory is LTSM_WINE_PREFIX when that is set and
 * non-empty; otherwise it is a folder under the work directory named by this process's id.
 * TearDown removes only the folder of the second kind.
 */
#include "tests/wine/SuiteWinePrefix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

class CWinePrefixEnvironment : public ::testing::Environment {
public:
    const CWinePrefix& Prefix()
    {
        if (!m_prefix) {
            const char* pszShared = std::getenv("LTSM_WINE_PREFIX");
            m_bOwned = pszShared == nullptr || *pszShared == '\0';
            const std::string dir = m_bOwned
                ? std::string(LTSM_WINE_WORK_DIR) + "/wineprefix." + std::to_string(getpid())
                : std::string(pszShared);
            m_prefix = std::make_unique<CWinePrefix>(dir, std::vector<std::string>{WINE_BASE_PORT, WINE_HANGUP_PORT});
        }
        return *m_prefix;
    }

    void TearDown() override
    {
        // A shared prefix is left in place for whoever made it.
        if (m_prefix && m_bOwned)
            m_prefix->Remove();
    }

private:
    std::unique_ptr<CWinePrefix> m_prefix;
    bool m_bOwned = false;
};

// gtest owns the environment and tears it down after the last test.
CWinePrefixEnvironment* const g_pEnvironment =
    static_cast<CWinePrefixEnvironment*>(::testing::AddGlobalTestEnvironment(new CWinePrefixEnvironment));

}  // namespace

const CWinePrefix& SuiteWinePrefix()
{
    return g_pEnvironment->Prefix();
}
