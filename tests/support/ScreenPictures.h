#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>

#include <map>
#include <vector>

// Screens as people capture them, drawn in the pinned fonts: terminals with listings, version
// control and build output, and a code editor with line numbers, coloured code, tabs and a
// status bar, on a desktop. Every word drawn is kept, in reading order, to measure a reading by.
namespace screenpictures {

struct Screen {
    QImage image;
    QStringList words; // every word drawn, window after window, line after line
};

// The share of the drawn words that a reading holds, each counted once for every time it was
// drawn.
inline double recall(const QStringList& truth, const QString& reading)
{
    std::map<QString, int> found;
    for (const QString& w : reading.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        ++found[w];
    int hits = 0;
    for (const QString& w : truth)
        if (auto it = found.find(w); it != found.end() && it->second > 0) {
            --it->second;
            ++hits;
        }
    return truth.isEmpty() ? 0 : double(hits) / double(truth.size());
}

namespace detail {

struct Run {
    QString text;
    QColor color;
    bool bold = false;
};
using Line = std::vector<Run>;

class Canvas {
public:
    Canvas(QImage& image, QStringList& words, double scale)
        : p_(&image)
        , words_(words)
    {
        p_.setRenderHint(QPainter::TextAntialiasing);
        p_.scale(scale, scale);
    }
    QPainter& painter() { return p_; }

    // A window: its frame, a title bar with the title in the interface font, and its inside.
    QRect window(const QRect& frame, const QString& title, const QColor& inside, bool dark)
    {
        p_.fillRect(frame.adjusted(-1, -1, 1, 1), QColor(20, 20, 24));
        p_.fillRect(QRect(frame.topLeft(), QSize(frame.width(), 30)), dark ? QColor(48, 50, 56) : QColor(226, 226, 230));
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(13);
        p_.setFont(f);
        p_.setPen(dark ? QColor(210, 210, 214) : QColor(40, 40, 44));
        p_.drawText(QRect(frame.x(), frame.y(), frame.width(), 30), Qt::AlignCenter, title);
        words_ << title.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QRect body(frame.x(), frame.y() + 30, frame.width(), frame.height() - 30);
        p_.fillRect(body, inside);
        return body;
    }

    // Lines of coloured runs in the monospaced font from a top-left point, one every lineHeight.
    void mono(const std::vector<Line>& lines, QPoint at, int pixelSize, int lineHeight, int maxY)
    {
        QFont regular(QStringLiteral("DejaVu Sans Mono"));
        regular.setPixelSize(pixelSize);
        QFont bold = regular;
        bold.setBold(true);
        const QFontMetrics metrics(regular);
        int y = at.y() + metrics.ascent();
        for (const Line& line : lines) {
            if (y + metrics.descent() > maxY)
                break;
            int x = at.x();
            QString whole;
            for (const Run& run : line) {
                p_.setFont(run.bold ? bold : regular);
                p_.setPen(run.color);
                p_.drawText(QPoint(x, y), run.text);
                x += metrics.horizontalAdvance(run.text);
                whole += run.text;
            }
            words_ << whole.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            y += lineHeight;
        }
    }

    void text(const QString& s, const QRect& box, int pixelSize, const QColor& color, Qt::Alignment align)
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(pixelSize);
        p_.setFont(f);
        p_.setPen(color);
        p_.drawText(box, int(align | Qt::AlignVCenter), s);
        words_ << s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }

private:
    QPainter p_;
    QStringList& words_;
};

const QColor kTerminalText(204, 204, 204), kPrompt(138, 226, 52), kPath(114, 159, 207), kWarn(252, 233, 79);

inline Line plain(const QString& s)
{
    return {{s, kTerminalText}};
}

inline Line prompt(const QString& where, const QString& command)
{
    return {{QStringLiteral("dev@workstation"), kPrompt, true},
            {QStringLiteral(":"), kTerminalText},
            {where, kPath, true},
            {QStringLiteral("$ ") + command, kTerminalText}};
}

inline std::vector<Line> listing()
{
    std::vector<Line> out = {prompt(QStringLiteral("~/src/glimra"), QStringLiteral("ls -l")),
                             plain(QStringLiteral("total 88"))};
    const struct {
        const char* mode;
        int links;
        int size;
        const char* when;
        const char* name;
        bool folder;
    } entries[] = {
        {"drwxr-xr-x", 5, 4096, "Dec 27 10:14", "bench", true},
        {"drwxr-xr-x", 9, 4096, "Dec 27 10:02", "build", true},
        {"-rw-r--r--", 1, 9342, "Dec 26 18:40", "CMakeLists.txt", false},
        {"drwxr-xr-x", 3, 4096, "Dec 20 09:31", "fuzz", true},
        {"-rw-r--r--", 1, 2817, "Dec 27 09:55", "README.md", false},
        {"drwxr-xr-x", 4, 4096, "Dec 19 16:12", "resources", true},
        {"drwxr-xr-x", 3, 4096, "Dec 27 10:11", "scripts", true},
        {"drwxr-xr-x", 14, 4096, "Dec 27 10:13", "src", true},
        {"drwxr-xr-x", 15, 4096, "Dec 27 10:13", "tests", true},
        {"-rwxr-xr-x", 1, 1203, "Dec 22 11:47", "configure", false},
    };
    for (const auto& e : entries) {
        const QString head = QStringLiteral("%1 %2 dev dev %3 %4 ")
                                 .arg(QString::fromLatin1(e.mode))
                                 .arg(e.links, 2)
                                 .arg(e.size, 5)
                                 .arg(QString::fromLatin1(e.when));
        out.push_back({{head, kTerminalText}, {QString::fromLatin1(e.name), e.folder ? kPath : kTerminalText, e.folder}});
    }
    out.push_back(prompt(QStringLiteral("~/src/glimra"), QStringLiteral("git status")));
    for (const char* s : {"On branch main", "Your branch is ahead of 'origin/main' by 2 commits.",
                          "Changes not staged for commit:", "        modified:   src/editor/ShotView.cpp",
                          "        modified:   src/platform/layers/Strips.cpp", "Untracked files:",
                          "        notes/todo.txt"})
        out.push_back(plain(QString::fromLatin1(s)));
    out.push_back(prompt(QStringLiteral("~/src/glimra"), QStringLiteral("git log --oneline -4")));
    for (const char* s : {"a0e13f4 Draw group pictures through one helper", "c177daa Merge branch 'ocr'",
                          "ead50a3 Keep idle engines for a minute", "9b1f2c7 Read the monitors behind the pixels"})
        out.push_back(plain(QString::fromLatin1(s)));
    return out;
}

inline std::vector<Line> buildOutput()
{
    std::vector<Line> out = {prompt(QStringLiteral("~/src/glimra/build"), QStringLiteral("ninja -j8"))};
    const char* steps[] = {"Building CXX object src/capture/Capturer.cpp.o", "Building CXX object src/editor/Ruler.cpp.o",
                           "Building CXX object src/output/Exporter.cpp.o", "Linking CXX static library libglimra_core.a",
                           "Building CXX object tests/editor/RulerTest.cpp.o", "Linking CXX executable glimra"};
    int n = 1;
    for (const char* s : steps)
        out.push_back(plain(QStringLiteral("[%1/6] %2").arg(n++).arg(QString::fromLatin1(s))));
    out.push_back({{QStringLiteral("src/editor/Ruler.cpp:212:17: warning: unused variable 'width'"), kWarn}});
    out.push_back(prompt(QStringLiteral("~/src/glimra/build"), QStringLiteral("ctest -j8 --output-on-failure")));
    for (const char* s : {"Test project /home/dev/src/glimra/build", "1/4 Test #1: Rooms ........   Passed    0.02 sec",
                          "2/4 Test #2: Editor .......   Passed    3.41 sec", "3/4 Test #3: Capture ......   Passed    1.97 sec",
                          "4/4 Test #4: Output .......   Passed    2.66 sec", "100% tests passed, 0 tests failed out of 4",
                          "Total Test time (real) =   3.52 sec"})
        out.push_back(plain(QString::fromLatin1(s)));
    out.push_back(prompt(QStringLiteral("~/src/glimra/build"), QStringLiteral("grep -rn TODO ../src | head -3")));
    for (const char* s : {"../src/app/AppLogic.cpp:88:    // TODO: remember the last folder",
                          "../src/capture/Capturer.cpp:41:    // TODO: ask the window manager",
                          "../src/output/Exporter.cpp:17:    // TODO: progress for large files"})
        out.push_back(plain(QString::fromLatin1(s)));
    return out;
}

inline std::vector<Line> code()
{
    const QColor keyword(0, 0, 160), type(38, 127, 153), string(163, 21, 21), comment(0, 128, 0), text(30, 30, 30);
    const auto kw = [&](const char* s) { return Run{QString::fromLatin1(s), keyword, false}; };
    const auto ty = [&](const char* s) { return Run{QString::fromLatin1(s), type, false}; };
    const auto tx = [&](const char* s) { return Run{QString::fromLatin1(s), text, false}; };
    const auto st = [&](const char* s) { return Run{QString::fromLatin1(s), string, false}; };
    const auto cm = [&](const char* s) { return Run{QString::fromLatin1(s), comment, false}; };
    return {
        {kw("#include "), st("\"editor/Ruler.h\"")},
        {},
        {kw("#include "), st("<QPainter>")},
        {kw("#include "), st("<algorithm>")},
        {},
        {cm("// The ruler's marks along the edge of the canvas, one every step.")},
        {ty("std::vector"), tx("<"), ty("double"), tx("> Ruler::marks("), ty("double"), tx(" from, "), ty("double"), tx(" to) "), kw("const")},
        {tx("{")},
        {tx("    "), ty("std::vector"), tx("<"), ty("double"), tx("> out;")},
        {tx("    "), kw("const double "), tx("step = std::max(1.0, spacing());")},
        {tx("    "), kw("for "), tx("("), kw("double "), tx("x = std::ceil(from / step) * step; x <= to; x += step)")},
        {tx("        out.push_back(x);")},
        {tx("    "), kw("return "), tx("out;")},
        {tx("}")},
        {},
        {kw("void "), tx("Ruler::paint(QPainter& p, "), kw("const "), ty("QRectF"), tx("& area)")},
        {tx("{")},
        {tx("    p.setPen("), ty("QColor"), tx("(120, 120, 120));")},
        {tx("    "), kw("for "), tx("("), kw("double "), tx("x : marks(area.left(), area.right()))")},
        {tx("        p.drawLine("), ty("QPointF"), tx("(x, area.top()), "), ty("QPointF"), tx("(x, area.top() + 6));")},
        {tx("    p.drawText(area, "), st("\"pixels\""), tx(");")},
        {tx("}")},
        {},
        {cm("// Where the pointer is, in the units the user chose.")},
        {ty("QString"), tx(" Ruler::readout("), ty("QPointF"), tx(" at) "), kw("const")},
        {tx("{")},
        {tx("    "), kw("if "), tx("(units() == Units::Points)")},
        {tx("        "), kw("return "), ty("QString"), tx("::number(at.x() / ratio(), 'f', 1);")},
        {tx("    "), kw("return "), ty("QString"), tx("::number(std::lround(at.x()));")},
        {tx("}")},
        {},
        {kw("bool "), tx("Ruler::hits("), ty("QPointF"), tx(" at, "), ty("double"), tx(" slack) "), kw("const")},
        {tx("{")},
        {tx("    "), kw("return "), tx("std::abs(at.y() - edge()) <= slack;")},
        {tx("}")},
        {},
        {kw("int "), tx("Ruler::spacing() "), kw("const")},
        {tx("{")},
        {tx("    "), kw("return "), tx("zoom() >= 2 ? 10 : zoom() >= 1 ? 20 : 50;")},
        {tx("}")},
        {},
        {kw("void "), tx("Ruler::setUnits(Units u)")},
        {tx("{")},
        {tx("    units_ = u;")},
        {tx("    update();")},
        {tx("}")},
    };
}

} // namespace detail

// Two terminals on the left, one above the other, and a code editor on the right, on a screen of
// 1920 × 1080 points at a display scale (pixels per point).
inline Screen terminalsAndEditor(double scale = 1.0)
{
    using namespace detail;
    Screen s;
    s.image = QImage(int(1920 * scale), int(1080 * scale), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter bg(&s.image);
        QLinearGradient sky(0, 0, 0, s.image.height());
        sky.setColorAt(0, QColor(44, 62, 92));
        sky.setColorAt(1, QColor(92, 70, 108));
        bg.fillRect(s.image.rect(), sky);
    }
    Canvas c(s.image, s.words, scale);
    const QColor terminal(30, 30, 34);
    const QRect top = c.window(QRect(16, 16, 930, 520), QStringLiteral("dev@workstation: ~/src/glimra"), terminal, true);
    c.mono(listing(), top.topLeft() + QPoint(8, 6), 15, 19, top.bottom() - 4);
    const QRect below = c.window(QRect(16, 552, 930, 512), QStringLiteral("dev@workstation: ~/src/glimra/build"), terminal, true);
    c.mono(buildOutput(), below.topLeft() + QPoint(8, 6), 15, 19, below.bottom() - 4);

    const QRect editor = c.window(QRect(962, 16, 942, 1048), QStringLiteral("Ruler.cpp - glimra - Code"), QColor(255, 255, 255), false);
    QPainter& p = c.painter();
    // Tabs, the gutter with line numbers, and the status bar.
    const QRect tabs(editor.x(), editor.y(), editor.width(), 34);
    p.fillRect(tabs, QColor(236, 236, 236));
    p.fillRect(QRect(tabs.x(), tabs.y(), 150, 34), QColor(255, 255, 255));
    c.text(QStringLiteral("Ruler.cpp"), QRect(tabs.x() + 14, tabs.y(), 130, 34), 13, QColor(40, 40, 40), Qt::AlignLeft);
    c.text(QStringLiteral("Ruler.h"), QRect(tabs.x() + 164, tabs.y(), 120, 34), 13, QColor(110, 110, 110), Qt::AlignLeft);
    c.text(QStringLiteral("CropTool.cpp"), QRect(tabs.x() + 284, tabs.y(), 140, 34), 13, QColor(110, 110, 110), Qt::AlignLeft);
    const QRect status(editor.x(), editor.bottom() - 24, editor.width(), 25);
    p.fillRect(status, QColor(0, 122, 204));
    c.text(QStringLiteral("main"), QRect(status.x() + 12, status.y(), 80, 25), 12, Qt::white, Qt::AlignLeft);
    c.text(QStringLiteral("Ln 12, Col 27"), QRect(status.right() - 330, status.y(), 120, 25), 12, Qt::white, Qt::AlignLeft);
    c.text(QStringLiteral("UTF-8"), QRect(status.right() - 190, status.y(), 60, 25), 12, Qt::white, Qt::AlignLeft);
    c.text(QStringLiteral("C++"), QRect(status.right() - 110, status.y(), 60, 25), 12, Qt::white, Qt::AlignLeft);
    const QRect gutter(editor.x(), tabs.bottom() + 1, 56, status.top() - tabs.bottom() - 1);
    p.fillRect(gutter, QColor(245, 245, 245));
    const std::vector<Line> lines = code();
    const int lineHeight = 19;
    const int firstBaseline = gutter.y() + 8;
    QFont numbers(QStringLiteral("DejaVu Sans Mono"));
    numbers.setPixelSize(14);
    for (int i = 0; i < int(lines.size()) && firstBaseline + (i + 1) * lineHeight < gutter.bottom(); ++i) {
        p.setFont(numbers);
        p.setPen(QColor(140, 140, 140));
        p.drawText(QRect(gutter.x(), firstBaseline + i * lineHeight, gutter.width() - 10, lineHeight),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(i + 1));
        s.words << QString::number(i + 1);
    }
    c.mono(lines, QPoint(gutter.right() + 14, firstBaseline + 2), 14, lineHeight, gutter.bottom());
    return s;
}

// Two terminals side by side, full to their last line of words of listings and build output in the
// monospaced font, on a screen of 1920 × 1080 points at a display scale.
inline Screen twoTerminals(double scale = 1.0)
{
    Screen s;
    s.image = QImage(int(1920 * scale), int(1080 * scale), QImage::Format_ARGB32_Premultiplied);
    s.image.fill(QColor(36, 40, 48));
    QPainter p(&s.image);
    p.scale(scale, scale);
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(15);
    p.setFont(f);
    const char* const words[] = {"total", "drwxr-xr-x", "root", "src", "build", "make", "config", "4096",
                                 "Dec", "27", "main.cpp", "include", "git", "status", "branch", "commit",
                                 "origin", "-rw-r--r--", "warning", "linking", "target", "tests", "passed", "install"};
    quint32 seed = 7;
    for (int column = 0; column < 2; ++column) {
        const int x = 12 + column * 960;
        p.fillRect(x - 6, 8, 940, 1064, QColor(24, 26, 32));
        p.setPen(QColor(222, 222, 222));
        for (int y = 30; y < 1060; y += 20) {
            QString line;
            for (int k = 0; k < 6; ++k) {
                seed = seed * 1103515245u + 12345u;
                const QString w = QString::fromLatin1(words[(seed >> 16) % (sizeof words / sizeof *words)]);
                line += w + QLatin1Char(' ');
                s.words << w;
            }
            p.drawText(x, y, line);
        }
    }
    return s;
}

} // namespace screenpictures
