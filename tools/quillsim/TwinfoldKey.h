#pragma once
// Record keys as the host application makes them: 24 letters A to Y, a day group (days since
// 1 January 2000) followed by five random groups of 0 to 99998, each four base-25 digits with A for 0.

#include <QDate>
#include <QRandomGenerator>
#include <QString>

namespace quillsim {

QString EncodeBase25(qint64 number, int width);  // most significant digit first; magnitude of number
QString MakeTwinfoldKey(const QDate& creationDay, QRandomGenerator& random);

}  // namespace quillsim
