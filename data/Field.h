#pragma once

#include <QString>
#include <optional>

// A column value as read, which the caller converts. A NULL value, and every value read
// from a result without rows, has no value: converting it fails.
class FieldVariant {
public:
    explicit FieldVariant(std::optional<QString> value) : value_(std::move(value)) {}

    bool isNull() const { return !value_.has_value(); }
    // Throws EDatabaseError for NULL.
    QString toQString() const;
    // Throws EDatabaseError for NULL and for text that is not a whole number.
    int toInt() const;

private:
    std::optional<QString> value_;
};

// One column of the current row.
class TField {
public:
    explicit TField(std::optional<QString> value) : value_(std::move(value)) {}

    // The value as text; NULL gives empty text.
    QString AsString() const { return value_.value_or(QString()); }
    FieldVariant AsVariant() const { return FieldVariant(value_); }

private:
    std::optional<QString> value_;
};
