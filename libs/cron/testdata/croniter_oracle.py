#!/usr/bin/python3
# Reads "<zone>|<start, Unix seconds>|<five fields>" lines and prints, for each,
# the next five firing times in Unix seconds after the start, as croniter
# (Debian's python3-croniter) computes them in that zone: "invalid" for an
# expression it refuses, "never" when nothing fires within five years.
import sys
from datetime import datetime
from zoneinfo import ZoneInfo

from croniter import croniter, CroniterBadCronError, CroniterBadDateError, CroniterNotAlphaError

for line in sys.stdin:
    zone, start, fields = line.rstrip("\n").split("|", 2)
    begin = datetime.fromtimestamp(int(start), ZoneInfo(zone))
    try:
        it = croniter(fields, begin, max_years_between_matches=5)
        print(" ".join(str(int(it.get_next(datetime).timestamp())) for _ in range(5)))
    except CroniterBadDateError:  # before ValueError, which it derives from
        print("never")
    except (CroniterBadCronError, CroniterNotAlphaError, ValueError):
        print("invalid")
