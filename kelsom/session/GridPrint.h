#pragma once
// Printing a list the way the who-is-on grid prints: on every page the date (dd/mm/yyyy) at the top
// left, the title at the top centre and the time at the top right, then the column titles and the
// rows in the display font; no borders, no page numbers, portrait.

#include <QDateTime>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QPainter;
class QPrinter;
class QRectF;

namespace session {

struct PrintedGrid {
    QString title;
    QStringList columnTitles;
    QList<QStringList> rows;
    QFont font;
    QDateTime moment;  // the date and time printed at the top
};

// Paints the grid into page (device coordinates of the painter) and calls newPage before each page
// after the first; stops early when newPage returns false. Returns the number of pages painted.
int paintGridPages(QPainter& painter, const QRectF& page, const PrintedGrid& grid,
                   const std::function<bool()>& newPage);

// Prints the grid on the printer as it is set up (portrait, the title as the document's name).
// False when the printer could not be started.
bool printGrid(QPrinter& printer, const PrintedGrid& grid);

}  // namespace session
