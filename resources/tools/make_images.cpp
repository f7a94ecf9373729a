// Draws the program's pictures: the window icon (a multi-size .ico), the logo
// and the ten number-key icons of the name list. Run once by hand,
//   lumitag_make_images resources/images
// and the results are committed; nothing is taken from elsewhere.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cstdio>

namespace {

const QColor kBlue(42, 130, 218);
const QColor kYellow(255, 221, 0);

// The mark: a rounded square with a tag-shaped cut-out and a spark of light.
QImage drawMark(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QLinearGradient gradient(0, 0, s, s);
    gradient.setColorAt(0, kBlue.lighter(130));
    gradient.setColorAt(1, kBlue.darker(140));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s), 0.2 * s, 0.2 * s);

    QPainterPath tag;
    tag.moveTo(0.22 * s, 0.30 * s);
    tag.lineTo(0.58 * s, 0.30 * s);
    tag.lineTo(0.80 * s, 0.52 * s);
    tag.lineTo(0.58 * s, 0.74 * s);
    tag.lineTo(0.22 * s, 0.74 * s);
    tag.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(tag);
    p.setBrush(kBlue.darker(120));
    p.drawEllipse(QPointF(0.36 * s, 0.52 * s), 0.07 * s, 0.07 * s);
    p.setBrush(kYellow);
    p.drawEllipse(QPointF(0.74 * s, 0.24 * s), 0.08 * s, 0.08 * s);
    return image;
}

QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An .ico file whose entries are PNG images, one per size.
bool writeIcon(const QString& path, const QList<int>& sizes)
{
    QList<QByteArray> images;
    for (int size : sizes)
        images << pngBytes(drawMark(size));
    QByteArray out;
    auto put16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    auto put32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    put16(0);
    put16(1);
    put16(static_cast<quint16>(sizes.size()));
    quint32 offset = 6 + 16 * sizes.size();
    for (int i = 0; i < sizes.size(); ++i) {
        const int size = sizes[i];
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(0));
        out.append(char(0));
        put16(1);
        put16(32);
        put32(static_cast<quint32>(images[i].size()));
        put32(offset);
        offset += images[i].size();
    }
    for (const QByteArray& image : images)
        out.append(image);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

QImage drawLogo()
{
    QImage image(600, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The light lettering sits on a dark plate of its own, so that it reads
    // on the light theme's white as well as on the dark theme's grey.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(32, 36, 44));
    p.drawRoundedRect(QRectF(0, 0, 600, 200), 28, 28);
    p.drawImage(QRectF(10, 10, 180, 180), drawMark(360));
    QFont font("DejaVu Sans");
    font.setPixelSize(76);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(205, 10, 390, 120), Qt::AlignLeft | Qt::AlignVCenter, "Lumitag");
    font.setPixelSize(30);
    font.setBold(false);
    p.setFont(font);
    p.setPen(kBlue.lighter(140));
    p.drawText(QRectF(210, 125, 390, 50), Qt::AlignLeft | Qt::AlignVCenter, "image annotation");
    return image;
}

QImage drawKey(const QString& digit, const QColor& colour)
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (!digit.isEmpty()) {
        p.setPen(QPen(colour, 2));
        p.setBrush(QColor(30, 30, 30));
        p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
        QFont font("DejaVu Sans");
        font.setPixelSize(22);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, digit);
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumitag_make_images OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = writeIcon(out.filePath("Vantor-Icon.ico"), { 16, 24, 32, 48, 64, 128, 256 });
    // The launcher icon installed with the desktop entry.
    ok = drawMark(256).save(out.filePath("lumitag.png")) && ok;
    ok = drawLogo().save(out.filePath("Vantor-Logo.png")) && ok;
    ok = drawKey(QString(), Qt::white).save(out.filePath("Void.png")) && ok;
    ok = drawKey("1", kYellow).save(out.filePath("1Y.png")) && ok;
    for (int k = 2; k <= 9; ++k)
        ok = drawKey(QString::number(k), Qt::white).save(out.filePath(QString("%1.png").arg(k))) && ok;
    return ok ? 0 : 1;
}
