#pragma once
// SQL fragments of the register list, shared with the statistics report. Pure text functions:
// the texts are what the server receives, doubled blanks included.
#include <QString>
#include <functional>
#include <memory>

#include "model/Result.h"

class TSQLTableJSON;

// A list query on the server connection: the answered table (possibly empty) or why there is
// none. ReportSource::ListQuery is the same type; tests hand in a fake.
using SQLListQuery = std::function<Result<std::unique_ptr<TSQLTableJSON>>(const QString& sql)>;

// sql unchanged for an empty condition; else sql + " AND " + condition when sql holds "where"
// (any case), otherwise sql + " WHERE " + condition.
QString AddCondition(const QString& sql, const QString& condition);
// Condition text of status category 0..6 (0 and any other value: none).
QString CategoryCondition(int index);
// The reporting year: the server keeps the index of its item in YearList() (option
// "CurrentYear"); these are the only conversions. An index outside the list, or a stored text that
// is not one, gives item 0, every year.
int ReportingYearIndex(int index);
int ReportingYearIndex(const QString& storedOption);
QString ReportingYearItem(int index);
// Empty for "Все года"; else "r.Created >> 6+6+5+5+4 & 4095  = <year>".
QString YearCondition(const QString& yearItem);
// " ORDER BY r.id DESC" after an ascending clause, " ORDER BY r.id ASC" otherwise.
QString NextSortClause(const QString& current);
// The list search's lookup statement for a search text (empty when the text is blank): a text
// with a digit searches SNILS, otherwise surname, first name and patronymic by prefix, one word
// each, split at every single blank. Values go inline as bound parameters.
QString FindInListSQL(const QString& searchText, const QString& yearItem);

// The register list's SELECT up to its conditions: the eighteen list columns under their list
// names (id, ss, Fam, Im, Ot, Sex, dr, Region, Locality, DateMO, DateKOD, DSPredCode, MOName, mo,
// MOCreator, DateLSLastNazn, DateLSLastVipis, status), the diagnosis and organisation joined.
// Holds no "where", so AddCondition starts the conditions with " WHERE ".
QString RegisterListBase();
// "r.Region = '<district>'", inner quotes doubled.
QString DistrictCondition(const QString& district);
// The whole list statement: base, year, category (0..6), the district when districtIndex > 0
// (item 0 is "all districts"), then the sort clause. No organisation restriction: every
// edition lists the whole register.
QString RegisterListSQL(const QString& yearItem, int categoryIndex, int districtIndex,
                        const QString& district, const QString& sortClause);
// Gives the list table its display types by column name (ids and status as integers, the dates
// as date-times, ss as text).
void SetListFieldTypes(TSQLTableJSON& table);

// The id the list search finds: the first column of the first row of FindInListSQL's answer, 0
// when nothing matches or the text is blank; the query's failure as an error.
Result<qint64> FindInList(const SQLListQuery& query, const QString& searchText, const QString& yearItem);
// Data row (1-based) of the record id in the list table; RowCount() when the list lacks it (the
// cursor then goes to the last row), 0 for an empty table.
int ListRowOfID(const TSQLTableJSON& table, qint64 id);
