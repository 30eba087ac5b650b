// Result-table parsing of a 100,000-row register list: our table against memcpy of the same
// bytes and against QJsonDocument, in one run. Target: >= 1 GB/s and >= 10x QJsonDocument.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "data/orm/SQLTable.h"

namespace {

// The register list's columns (ID first), values shaped like real rows: Cyrillic names,
// dates, small integers, an empty date now and then, an escaped quote now and then.
QByteArray registerList(int rows, bool expanded) {
    static const char* const names[] = {"ID",
                                        "SS",
                                        "Fam",
                                        "Im",
                                        "Ot",
                                        "Sex",
                                        "Dr",
                                        "Region",
                                        "Locality",
                                        "DateMO",
                                        "DateKOD",
                                        "DSPred",
                                        "MOName",
                                        "MO",
                                        "MOCreator",
                                        "DateLSLastNazn",
                                        "DateLSLastVipis",
                                        "Status"};
    static const char* const fam[] = {"Иванов", "Петрова", "Сидоренко", "Кузнецова", "O'Brien"};
    QByteArray out;
    out.reserve(qsizetype(rows) * 420);
    auto str = [&](const QByteArray& s) {
        out += '"';
        out += s;
        out += '"';
    };
    if (!expanded) {
        out += "{\"fieldCount\":18,\"values\":[";
        for (int c = 0; c < 18; ++c) {
            if (c) out += ',';
            str(names[c]);
        }
    } else {
        out += '[';
    }
    for (int r = 1; r <= rows; ++r) {
        const QByteArray n = QByteArray::number(r);
        const QByteArray values[18] = {
            n,
            "\"" + QByteArray::number(100 + r % 900) + "-" + QByteArray::number(200 + r % 700) + "-" +
                QByteArray::number(300 + r % 600) + " " + QByteArray::number(10 + r % 90) + "\"",
            "\"" + QByteArray(fam[r % 5]) + "\"",
            "\"Анна\"",
            "\"Сергеевна\"",
            "\"Ж\"",
            "\"19" + QByteArray::number(40 + r % 60) + "-0" + QByteArray::number(1 + r % 9) + "-1" +
                QByteArray::number(r % 10) + "\"",
            "\"Центральный район\"",
            r % 7 ? "\"г. Екатеринбург\"" : "\"пос. \\\"Северный\\\"\"",
            "\"2024-03-01T10:30:15\"",
            r % 3 ? "\"2024-04-02\"" : "\"\"",
            "\"C" + QByteArray::number(10 + r % 80) + "." + QByteArray::number(r % 10) + "\"",
            "\"ГБУЗ СО \\\"Городская больница № " + QByteArray::number(r % 40) + "\\\"\"",
            QByteArray::number(r % 40),
            QByteArray::number(r % 40),
            r % 2 ? "\"2024-04-03T08:00:00\"" : "\"\"",
            r % 4 ? "\"\"" : "\"2024-04-10T09:15:00\"",
            QByteArray::number(r % 3),
        };
        if (expanded) {
            if (r > 1) out += ',';
            out += '{';
            for (int c = 0; c < 18; ++c) {
                if (c) out += ',';
                str(names[c]);
                out += ':';
                out += values[c];
            }
            out += '}';
        } else {
            for (int c = 0; c < 18; ++c) {
                out += ',';
                out += values[c];
            }
        }
    }
    if (expanded)
        out += "]\n";
    else
        out += "],\"rowCount\":" + QByteArray::number(rows) + "}";
    return out;
}

// Best of `rounds` runs, seconds.
double best(int rounds, const std::function<void()>& f) {
    double b = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        b = std::min(b, std::chrono::duration<double>(t1 - t0).count());
    }
    return b;
}

} // namespace

int main() {
    QTextStream out(stdout);
    for (const bool expanded : {true, false}) {
        const QByteArray json = registerList(100000, expanded);
        const double mb = double(json.size()) / 1e6;
        std::vector<char> target(size_t(json.size()));
        volatile qint64 sink = 0;

        const double tCopy = best(20, [&] {
            std::memcpy(target.data(), json.constData(), size_t(json.size()));
            sink = sink + target[size_t(json.size()) / 2];
        });
        // The table takes over the received body; give each round a body of its own, as the
        // transport hands it over (with room for the parser's padding).
        const int rounds = 10;
        std::vector<QByteArray> bodies;
        for (int i = 0; i < rounds; ++i) {
            QByteArray b;
            b.reserve(json.size() + 64);
            b.append(json);
            bodies.push_back(std::move(b));
        }
        int round = 0;
        std::vector<std::unique_ptr<TSQLTableJSON>> parsed; // freed after the clock stops
        const double tTable = best(rounds, [&] {
            parsed.push_back(TSQLTableJSON::Parse(std::move(bodies[size_t(round++)])));
            sink = sink + (parsed.back() ? parsed.back()->RowCount() : -1);
        });
        parsed.clear();
        std::vector<QJsonDocument> docs;
        const double tQt = best(3, [&] {
            docs.push_back(QJsonDocument::fromJson(json));
            sink = sink + (docs.back().isArray() ? docs.back().array().size() : docs.back().object().size());
        });
        docs.clear();
        auto t = TSQLTableJSON::Parse(json);
        out << (expanded ? "expanded" : "compact ") << " layout, 100000 rows, " << QString::number(mb, 'f', 1)
            << " MB (rows parsed: " << (t ? t->RowCount() : -1) << ")\n";
        out << "  memcpy         " << QString::number(mb / 1000 / tCopy, 'f', 2) << " GB/s\n";
        out << "  TSQLTableJSON  " << QString::number(mb / 1000 / tTable, 'f', 2) << " GB/s  ("
            << QString::number(tTable * 1000, 'f', 1) << " ms)\n";
        out << "  QJsonDocument  " << QString::number(mb / 1000 / tQt, 'f', 3) << " GB/s  ("
            << QString::number(tQt * 1000, 'f', 1) << " ms)\n";
        out << "  table vs QJsonDocument: " << QString::number(tQt / tTable, 'f', 1)
            << "x faster; table vs memcpy: " << QString::number(tTable / tCopy, 'f', 1) << "x slower\n";
        out.flush();
    }
    return 0;
}
