// The video transport's time labels.
#include "viewer/ui/ImmersiveVideoTransportModel.hpp"

#include <gtest/gtest.h>

#include <limits>

using kestrune::ImmersiveVideoTransportModel;

TEST(VideoTransportModelTest, TimeLabelsCountWholeSecondsAndShowHoursOnlyFromTheFirst) {
    struct Row {
        double seconds;
        const char* text;
    };
    // Fractions are dropped, not rounded, so 3599.9 stays at 59:59. Minutes get a leading zero
    // only behind an hour: 61 gives 1:01, 36061 gives 10:01:01. Negative and non-finite times read
    // 0:00.
    const Row rows[] = {
        {0, "0:00"},          {0.99, "0:00"},        {9.5, "0:09"},
        {59.999, "0:59"},     {61, "1:01"},          {3599.9, "59:59"},
        {3600, "1:00:00"},    {36061, "10:01:01"},   {-3, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const Row& row : rows) {
        // A mismatch doesn't stop the loop, so the streamed seconds tell which rows failed.
        EXPECT_EQ(ImmersiveVideoTransportModel::timeText(row.seconds).toStdString(), row.text) << row.seconds;
    }
}
