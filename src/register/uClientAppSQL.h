#pragma once
// SQL fragments of the register list, shared with the statistics report. Pure text functions:
// the texts are what the server receives, doubled blanks included.
#include <QString>

// sql unchanged for an empty condition; else sql + " AND " + condition when sql holds "where"
// (any case), otherwise sql + " WHERE " + condition.
QString AddCondition(const QString& sql, const QString& condition);
// Condition text of status category 0..6 (0 and any other value: none).
QString CategoryCondition(int index);
// Empty for "Все года"; else "r.Created >> 6+6+5+5+4 & 4095  = <year>".
QString YearCondition(const QString& yearItem);
// " ORDER BY r.id DESC" after an ascending clause, " ORDER BY r.id ASC" otherwise.
QString NextSortClause(const QString& current);
// The list search's lookup statement for a search text (empty when the text is blank): a text
// with a digit searches SNILS, otherwise surname, first name and patronymic by prefix, one word
// each, split at every single blank. Values go inline as bound parameters.
QString FindInListSQL(const QString& searchText, const QString& yearItem);
