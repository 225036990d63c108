#pragma once

#include <sql.h>
#include <utility>

// Owns one ODBC handle and frees it on destruction.
class OdbcHandle {
public:
    OdbcHandle() = default;
    // Allocates a handle of the type under its parent; throws EDatabaseError on failure.
    OdbcHandle(SQLSMALLINT type, SQLHANDLE parent);
    ~OdbcHandle() { reset(); }
    OdbcHandle(OdbcHandle&& other) noexcept
        : type_(other.type_), handle_(std::exchange(other.handle_, nullptr)) {}
    OdbcHandle& operator=(OdbcHandle&& other) noexcept {
        if (this != &other) {
            reset();
            type_ = other.type_;
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;

    SQLHANDLE get() const { return handle_; }
    SQLSMALLINT type() const { return type_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset();

private:
    SQLSMALLINT type_ = 0;
    SQLHANDLE handle_ = nullptr;
};
