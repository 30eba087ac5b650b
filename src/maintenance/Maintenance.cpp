#include "Maintenance.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include "data/ImportCSV.h"
#include "data/orm/RestClient.h"
#include "model/uData.h"
#include "register/Doctors.h"
#include "register/RegisterStore.h"

namespace {

qint64 atPosition(qint64 position, const std::vector<qint64>& ids) {
    return position >= 1 && position <= qint64(ids.size()) ? ids[size_t(position - 1)] : position;
}

QString writtenBefore(int n) {
    return QStringLiteral("; до этого записано записей: %1").arg(n);
}

} // namespace

DoctorRefs ConvertDoctorPositions(DoctorRefs stored, const std::vector<qint64>& doctorsOfMO,
                                  const std::vector<qint64>& dispensaryDoctors) {
    return {atPosition(stored.vrachMO, doctorsOfMO), atPosition(stored.vrachKOD, dispensaryDoctors)};
}

QString DoctorPositionsSQL(qint64 mo) {
    return SQLFromSelectWhere(
        QStringLiteral("Vrach"), QStringLiteral("ID"),
        FormatUTF8(QStringLiteral("MO = ? order by fam, substr(im, 1), substr(ot, 1)"), {}, {mo}));
}

Result<PositionsRun> ConvertDoctorPositionsOnServer(TSQLHttpClient& client) {
    auto records = client.Select(QStringLiteral("select ID, MO, VrachMO, VrachKOD from Recs order by ID"));
    if (!records) return Error{QStringLiteral("Не удалось прочитать записи регистра: ") + records.error()};
    // The doctors of an organisation do not change during the run: each list is read once.
    QHash<qint64, std::vector<qint64>> lists;
    auto doctorsOf = [&](qint64 mo) -> Result<const std::vector<qint64>*> {
        auto it = lists.find(mo);
        if (it == lists.end()) {
            auto t = client.Select(DoctorPositionsSQL(mo));
            if (!t)
                return Error{
                    QStringLiteral("Не удалось прочитать врачей организации %1: %2").arg(mo).arg(t.error())};
            it = lists.insert(mo, (*t)->GetColumnIntegers(0));
        }
        return &it.value();
    };
    PositionsRun run;
    const TSQLTableJSON& t = **records;
    for (int row = 1; row <= t.RowCount(); ++row) {
        const qint64 id = t.GetAsInteger(row, 0);
        const DoctorRefs stored{t.GetAsInteger(row, 2), t.GetAsInteger(row, 3)};
        auto own = doctorsOf(t.GetAsInteger(row, 1));
        if (!own) return Error{own.error() + writtenBefore(run.converted)};
        auto dispensary = doctorsOf(DispensaryMO);
        if (!dispensary) return Error{dispensary.error() + writtenBefore(run.converted)};
        const DoctorRefs now = ConvertDoctorPositions(stored, **own, **dispensary);
        ++run.records;
        if (now == stored) continue;
        TSQLRecs rec;
        rec.ID = id;
        rec.VrachMO = now.vrachMO;
        rec.VrachKOD = now.vrachKOD;
        if (!client.Update(rec, QStringLiteral("VrachMO,VrachKOD"))) {
            const QString why =
                client.LastOutcomeUnknown()
                    ? QStringLiteral("сервер не подтвердил запись № %1, она могла быть изменена")
                    : QStringLiteral("сервер не записал запись № %1");
            return Error{why.arg(id) + QStringLiteral(": ") + client.LastErrorMessage() +
                         writtenBefore(run.converted)};
        }
        ++run.converted;
    }
    return run;
}

std::vector<CorrectionStatement> ParseCorrections(const QString& text) {
    std::vector<CorrectionStatement> statements;
    const QList<QStringList> lines = ReadCSVLines(text);
    int number = 0;
    for (const QStringList& fields : lines) {
        ++number;
        // ReadCSVLines splits at ';'; the statement is the line as written.
        const QString line = fields.join(u';').trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("--"))) continue;
        statements.push_back({number, line});
    }
    return statements;
}

Result<CorrectionsFile> ReadCorrectionsFile(const QString& path) {
    CorrectionsFile file;
    if (!QFileInfo::exists(path)) return file;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("%1 не читается: %2").arg(QFileInfo(path).fileName(), f.errorString())};
    file.exists = true;
    file.statements = ParseCorrections(DecodeCSVText(f.readAll()));
    return file;
}

Result<int> RunCorrections(TSQLHttpClient& client, const std::vector<CorrectionStatement>& statements) {
    int ran = 0;
    for (const CorrectionStatement& s : statements) {
        if (!client.Execute(s.sql)) {
            const QString how = client.LastOutcomeUnknown()
                                    ? QStringLiteral("сервер не подтвердил выполнение, оно могло произойти")
                                    : QStringLiteral("сервер отказал");
            return Error{QStringLiteral("Строка %1 не выполнена (%2): %3. Выполнено до неё: %4 из %5.")
                             .arg(s.line)
                             .arg(how, client.LastErrorMessage())
                             .arg(ran)
                             .arg(statements.size())};
        }
        ++ran;
    }
    return ran;
}

Result<std::vector<DoctorSeedRow>> ParseDoctorsCSV(const QString& text, const QString& fileName) {
    static const char* const names[] = {"MO", "Fam", "Im", "Ot", "Spec"};
    const QList<QStringList> lines = ReadCSVLines(text);
    const QLocale locale;
    std::vector<DoctorSeedRow> rows;
    for (int ln = 1; ln < lines.size(); ++ln) { // line 1 is the heading
        const QStringList& f = lines[ln];
        if (f.size() == 1 && f[0].trimmed().isEmpty()) continue;
        if (f.size() < 5)
            return Error{QStringLiteral("%1, строка %2, поле %3: нет поля (полей %4, нужно 5)")
                             .arg(fileName)
                             .arg(ln + 1)
                             .arg(QLatin1String(names[f.size()]))
                             .arg(f.size())};
        DoctorSeedRow row;
        row.line = ln + 1;
        bool ok = false;
        row.mo = f[0].trimmed().toLongLong(&ok);
        if (!ok || row.mo <= 0)
            return Error{QStringLiteral("%1, строка %2, поле MO: \"%3\" не номер организации")
                             .arg(fileName)
                             .arg(ln + 1)
                             .arg(f[0])};
        row.fam = locale.toUpper(f[1].trimmed());
        row.im = locale.toUpper(f[2].trimmed());
        row.ot = locale.toUpper(f[3].trimmed());
        row.spec = locale.toUpper(f[4].trimmed());
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<std::vector<DoctorSeedRow>> ReadDoctorsCSV(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("%1 не читается: %2").arg(QFileInfo(path).fileName(), f.errorString())};
    return ParseDoctorsCSV(DecodeCSVText(f.readAll()), QFileInfo(path).fileName());
}

Result<SeedCount> SeedDoctors(TSQLHttpClient& client, const std::vector<DoctorSeedRow>& rows) {
    SeedCount count;
    for (const DoctorSeedRow& r : rows) {
        const Result<bool> added = AddDoctorIfAbsent(client, r.mo, r.fam, r.im, r.ot, r.spec);
        if (!added)
            return Error{QStringLiteral("Строка %1 — %2 (до неё добавлено врачей: %3, уже были: %4)")
                             .arg(r.line)
                             .arg(added.error())
                             .arg(count.added)
                             .arg(count.present)};
        ++(added.value() ? count.added : count.present);
    }
    return count;
}
