#include "DatabaseError.h"
#include "RecordSet.h"

#include <gtest/gtest.h>

namespace {

RecordSet twoRows() {
    return RecordSet({"name", "spid"},
                     {{QString("a"), QString("51")}, {std::nullopt, QString("x")}});
}

TEST(FieldReading, NextOnTheLastRowKeepsItAndSetsTheEndFlag) {
    RecordSet rows = twoRows();
    EXPECT_FALSE(rows.Eof());
    EXPECT_EQ(rows.Fields(1).AsVariant().toInt(), 51);
    rows.Next();
    EXPECT_FALSE(rows.Eof());
    rows.Next();
    EXPECT_TRUE(rows.Eof());
    EXPECT_EQ(rows.Fields(1).AsString(), "x");
    rows.First();
    EXPECT_FALSE(rows.Eof());
    EXPECT_EQ(rows.FieldByName("NAME").AsString(), "a");
}

TEST(FieldReading, NullIsEmptyTextByNameAndFailsWhenConverted) {
    RecordSet rows = twoRows();
    rows.Next();
    EXPECT_EQ(rows.FieldByName("name").AsString(), "");
    EXPECT_TRUE(rows.Fields(0).AsVariant().isNull());
    EXPECT_THROW(rows.Fields(0).AsVariant().toQString(), EDatabaseError);
    EXPECT_THROW(rows.Fields(0).AsVariant().toInt(), EDatabaseError);
    EXPECT_THROW(rows.Fields(1).AsVariant().toInt(), EDatabaseError); // "x" is no number
}

TEST(FieldReading, EmptyResultIsAtItsEndAndHasNoValues) {
    RecordSet rows({"filename"}, {});
    EXPECT_EQ(rows.RecordCount(), 0);
    EXPECT_TRUE(rows.Eof());
    EXPECT_EQ(rows.FieldByName("filename").AsString(), "");
    EXPECT_THROW(rows.Fields(0).AsVariant().toQString(), EDatabaseError);
}

TEST(FieldReading, MissingColumnsFail) {
    RecordSet rows = twoRows();
    EXPECT_THROW(rows.FieldByName("nosuch"), EDatabaseError);
    EXPECT_THROW(rows.Fields(2), EDatabaseError);
    EXPECT_THROW(rows.Fields(-1), EDatabaseError);
}

} // namespace
