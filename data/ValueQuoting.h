#pragma once

#include <QString>

// How values are written into statements and into the connection text. Callers trim a
// value first; these functions change nothing else in it.

// A database name where T-SQL expects an identifier: [name] with each "]" doubled.
QString quoteIdentifier(const QString& name);

// A value inside a T-SQL string literal: N'value' with each "'" doubled. The Unicode
// literal carries every character as typed, also one outside the server's code page.
QString quoteStringLiteral(const QString& value);

// A value of the connection text: enclosed in double quotes, with each double quote
// doubled, when it holds a semicolon, a single quote or a double quote; otherwise,
// an empty value included, unchanged.
QString quoteConnectionValue(const QString& value);
