#pragma once
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "update/WireTrace.h"

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

// The wire trace of one port's update in a file of its own: the trace, the
// clock that records the update's pauses in it, and the file under them.
class CTraceFile {
public:
    // Empties or creates strPath; nullptr with strError when it cannot be
    // written.
    static std::unique_ptr<CTraceFile> Open(IFileSystem& files, const std::string& strPath, IClock& clock,
                                            std::string& strError);

    CWireTrace& Trace() { return m_trace; }
    // The update's clock: its pauses go into the trace.
    IClock& Clock() { return m_clock; }
    // A write to the file failed: the trace is not whole.
    bool Failed() const { return m_buffer.bFailed; }
    const std::string& Path() const { return m_strPath; }

private:
    // Passes what the stream writes to the file as it comes.
    struct CFileBuffer : std::streambuf {
        explicit CFileBuffer(std::unique_ptr<IFile> file) : pFile(std::move(file)) {}
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* data, std::streamsize n) override;
        std::unique_ptr<IFile> pFile;
        bool bFailed = false;
    };

    CTraceFile(std::unique_ptr<IFile> file, std::string strPath, IClock& clock);

    std::string m_strPath;
    CFileBuffer m_buffer;
    std::ostream m_stream;
    CWireTrace m_trace;
    CTracingClock m_clock;
};
