// Windows: the program path on the command line.
#include "app/win32/ProgramPath.h"

std::string ProgramPathOfCommandLine(const std::string& strCommandLine)
{
    // Quoted form: the path is what lies inside the first pair of double quotes.
    if (!strCommandLine.empty() && strCommandLine[0] == '"') {
        // The quote becomes a blank, and the blanks before the path go.
        size_t nStart = 1;
        // For example, "\"  C:\\a b\\x.exe\" -p" gives C:\a b\x.exe. Blanks after the opening
        // quote are dropped.
        while (nStart < strCommandLine.size() && (strCommandLine[nStart] == ' ' || strCommandLine[nStart] == '\t'))
            ++nStart;
        const size_t nQuote = strCommandLine.find('"', nStart);
        // With no closing quote, there is no path.
        return nQuote == std::string::npos ? std::string() : strCommandLine.substr(nStart, nQuote - nStart);
    }
    // Unquoted form: everything up to the first space. When there is no space, find returns npos
    // and substr keeps the whole line.
    return strCommandLine.substr(0, strCommandLine.find(' '));
}

std::string ProgramDirOfPath(const std::string& strPath)
{
    // Only backslashes count as separators here.
    const size_t nSlash = strPath.rfind('\\');
    return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash + 1);
}

std::string ProgramNameOfPath(const std::string& strPath)
{
    std::string name = strPath.substr(ProgramDirOfPath(strPath).size());
    const size_t nDot = name.rfind('.');
    // nDot > 0 keeps a name that begins with its only dot, such as ".cfg", whole.
    if (nDot != std::string::npos && nDot > 0)
        name.erase(nDot);
    return name;
}
