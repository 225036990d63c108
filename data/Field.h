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
    TField(QString name, std::optional<QString> value)
        : name_(std::move(name)), value_(std::move(value)) {}

    const QString& FieldName() const { return name_; }
    // The value as text; NULL gives empty text.
    QString AsString() const { return value_.value_or(QString()); }
    FieldVariant AsVariant() const { return FieldVariant(value_); }

private:
    QString name_;
    std::optional<QString> value_;
};
