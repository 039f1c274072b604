/*
 * Paints a list onto one or more pages. The column widths are measured once from the titles and
 * the cells. Each page then gets a header line (date left, title centred, time right), a blank
 * line, the column titles and as many rows as fit. printGrid sets up the printer and gives
 * paintGridPages a callback that moves the printer to its next page. paintGridPages calls that
 * callback before every page after the first and stops when it returns false.
 */
#include "session/GridPrint.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <algorithm>

namespace session {

namespace {

// Column widths from what the columns hold, shrunk in proportion when they do not fit the page.
QList<qreal> columnWidths(const QFontMetricsF& metrics, const PrintedGrid& grid, qreal pageWidth) {
    // Each column gets the width of two spaces beyond its widest text, so neighbouring columns do
    // not touch.
    const qreal padding = metrics.horizontalAdvance(QStringLiteral("  "));
    QList<qreal> widths;
    for (int c = 0; c < grid.columnTitles.size(); ++c) {
        qreal width = metrics.horizontalAdvance(grid.columnTitles[c]);
        for (const QStringList& row : grid.rows)
            if (c < row.size())
                width = std::max(width, metrics.horizontalAdvance(row[c]));
        widths.append(width + padding);
    }
    qreal total = 0;
    for (qreal width : widths) total += width;
    // Shrinks every column by the same factor. For example, widths 300 and 500 on a page 400 wide
    // give a total of 800 and a factor of 0.5, so the columns become 150 and 250. The total > 0
    // test keeps the division away from zero.
    if (total > pageWidth && total > 0)
        for (qreal& width : widths) width *= pageWidth / total;
    return widths;
}

void paintRow(QPainter& painter, const QFontMetricsF& metrics, const QStringList& cells, const QList<qreal>& widths,
              qreal left, qreal top, qreal height) {
    qreal x = left;
    for (int c = 0; c < widths.size(); ++c) {
        // A row shorter than the column titles leaves its last cells blank. Cells beyond the last
        // title are never painted because the loop runs over widths.
        const QString text = c < cells.size() ? cells[c] : QString();
        if (!text.isEmpty())
            painter.drawText(QRectF(x, top, widths[c], height), Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(text, Qt::ElideRight, widths[c]));
        x += widths[c];
    }
}

}  // namespace

int paintGridPages(QPainter& painter, const QRectF& page, const PrintedGrid& grid,
                   const std::function<bool()>& newPage) {
    painter.setFont(grid.font);
    const QFontMetricsF metrics(painter.font(), painter.device());
    // Rows are spaced at 1.4 times the font height, and the same spacing is used for the header
    // and the column titles.
    const qreal line = metrics.height() * 1.4;
    const QList<qreal> widths = columnWidths(metrics, grid, page.width());

    const QString date = grid.moment.date().toString(QStringLiteral("dd/MM/yyyy"));
    const QString time = grid.moment.time().toString(QStringLiteral("HH:mm:ss"));
    int pages = 0;
    int next = 0;
    // The outer do-while always paints at least one page. With no rows, the inner loop runs once,
    // paints nothing and moves next to 1, so a single page shows only the header and the column
    // titles.
    do {
        if (pages > 0 && newPage && !newPage())
            break;
        ++pages;
        const QRectF header(page.left(), page.top(), page.width(), line);
        painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, date);
        painter.drawText(header, Qt::AlignHCenter | Qt::AlignVCenter, grid.title);
        painter.drawText(header, Qt::AlignRight | Qt::AlignVCenter, time);
        // Leaves one blank line between the header and the column titles.
        qreal top = page.top() + line * 2;
        paintRow(painter, metrics, grid.columnTitles, widths, page.left(), top, line);
        top += line;
        // At least one row on every page, so a page too small for any still moves on.
        do {
            if (next < grid.rows.size())
                paintRow(painter, metrics, grid.rows[next], widths, page.left(), top, line);
            ++next;
            top += line;
        } while (next < grid.rows.size() && top + line <= page.bottom());
    } while (next < grid.rows.size());
    return pages;
}

bool printGrid(QPrinter& printer, const PrintedGrid& grid) {
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(grid.title);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // The page rectangle starts at the painter's origin and takes the printable area's size in
    // device pixels at the printer's resolution.
    const QRectF page(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
    paintGridPages(painter, page, grid, [&printer] { return printer.newPage(); });
    // The result reflects only whether the painter finished; the page count from paintGridPages is
    // not used.
    return painter.end();
}

}  // namespace session
