# sensorlog's temperature of the last day (1,440 minute records) as a PNG, drawn without a
# display (gnuplot-nox will do). sensorlog writes its times in UTC; utc_offset moves them to local
# time, and zone names it on the axis:
#
#   tz=$(date +%z)
#   gnuplot -e "csv='weather.csv'; png='weather.png'; zone='$(date +%Z)'" \
#       -e "utc_offset=$(( ${tz:0:1}(10#${tz:1:2} * 3600 + 10#${tz:3:2} * 60) ))" temperature.gp
#
# A record without a temperature (no signal, over range) has no point on the curve.
set terminal pngcairo size 1200,600
set output png
set datafile separator ','
set xdata time
set timefmt '%Y-%m-%dT%H:%M:%S'
set format x "%d.%m.\n%H:%M"
set xlabel sprintf('local time (%s)', zone)
set ylabel 'temperature (degrees Celsius)'
set grid
plot '< grep -v ^time '.csv.' | tail -n 1440' \
    using (timecolumn(1) + utc_offset):($4) with lines title 'temperature'
