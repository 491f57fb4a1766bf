/*
 * Opens the trace file and routes an output stream into it through a small stream buffer that
 * remembers a failed write.
 */
#include "app/TraceFile.h"

#include "app/WriteErrorText.h"

std::unique_ptr<CTraceFile> CTraceFile::Open(IFileSystem& files, const std::string& strPath, IClock& clock,
                                             std::string& strError)
{
    EFileError error = EFileError::None;
    auto file = files.OpenForWriting(strPath, EWriteMode::Truncate, &error);
    if (!file) {
        strError = "The wire trace " + strPath + " cannot be written: " + WhyNotWritable(error) + ".";
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<CTraceFile>(new CTraceFile(std::move(file), strPath, clock));
}

// Members are built in declaration order: the buffer takes the file, the stream writes into the
// buffer, the trace writes into the stream, and the clock reports into the trace.
CTraceFile::CTraceFile(std::unique_ptr<IFile> file, std::string strPath, IClock& clock)
    : m_strPath(std::move(strPath)), m_buffer(std::move(file)), m_stream(&m_buffer), m_trace(m_stream, clock),
      m_clock(clock, m_trace)
{
}

CTraceFile::CFileBuffer::int_type CTraceFile::CFileBuffer::overflow(int_type c)
{
    // An end-of-file mark is not a character to write, so it counts as success.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize CTraceFile::CFileBuffer::xsputn(const char* data, std::streamsize n)
{
    // One failed write sets bFailed for good; every later write is dropped and reports 0
    // characters, which the stream treats as an error.
    if (bFailed || !pFile->Write(data, static_cast<size_t>(n))) {
        bFailed = true;
        return 0;
    }
    return n;
}
