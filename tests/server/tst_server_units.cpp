// Pure parts of the server: inline parameters, rights text, JSON values.
#include <QtTest>

#include "AccessRights.h"
#include "InlineParams.h"
#include "JsonWriter.h"

class TestServerUnits : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(TestServerUnits)
#include "tst_server_units.moc"
