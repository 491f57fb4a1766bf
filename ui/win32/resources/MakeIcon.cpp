// Makes ltsm-update.ico, the Windows program's icon, from the application's
// SVG: each size a Windows desktop asks for, drawn from the SVG at that size
// (32-bit images with alpha; the largest as PNG, as icon files keep it).
// Run once on Linux when the SVG changes, and keep the result:
//   g++ -std=c++20 -fPIC MakeIcon.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make-icon
//   QT_QPA_PLATFORM=offscreen /tmp/make-icon ../../qt/resources/ltsm-update.svg ltsm-update.ico
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdint>
#include <vector>

namespace {

void Put16(QByteArray& out, unsigned n)
{
    out.append(static_cast<char>(n & 0xFFu));
    out.append(static_cast<char>((n >> 8) & 0xFFu));
}

void Put32(QByteArray& out, uint32_t n)
{
    Put16(out, n & 0xFFFFu);
    Put16(out, n >> 16);
}

// A BITMAPINFOHEADER image of twice the height (colour, then the mask),
// bottom row first; the alpha channel does what the mask would.
QByteArray DibOf(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int n = argb.width();
    QByteArray out;
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(n));
    Put32(out, static_cast<uint32_t>(2 * n));
    Put16(out, 1);
    Put16(out, 32);
    for (int i = 0; i < 6; ++i)
        Put32(out, 0);
    for (int y = n - 1; y >= 0; --y)
        out.append(reinterpret_cast<const char*>(argb.constScanLine(y)), 4 * n);
    const int nMaskRow = ((n + 31) / 32) * 4;
    out.append(QByteArray(nMaskRow * n, '\0'));
    return out;
}

QByteArray PngOf(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc != 3)
        return 2;
    const std::vector<int> sizes{16, 20, 24, 32, 40, 48, 64, 256};
    std::vector<QByteArray> images;
    for (int n : sizes) {
        QImageReader reader(QString::fromLocal8Bit(argv[1]));
        reader.setScaledSize(QSize(n, n));
        const QImage image = reader.read();
        if (image.isNull())
            return 1;
        images.push_back(n == 256 ? PngOf(image) : DibOf(image));
    }
    QByteArray out;
    Put16(out, 0);
    Put16(out, 1);  // an icon
    Put16(out, static_cast<unsigned>(sizes.size()));
    uint32_t nOffset = 6 + 16 * static_cast<uint32_t>(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        out.append(static_cast<char>(sizes[i] & 0xFF));  // 256 is written as 0
        out.append(static_cast<char>(sizes[i] & 0xFF));
        out.append('\0');  // no palette
        out.append('\0');
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, static_cast<uint32_t>(images[i].size()));
        Put32(out, nOffset);
        nOffset += static_cast<uint32_t>(images[i].size());
    }
    for (const QByteArray& image : images)
        out.append(image);
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        return 1;
    return 0;
}
