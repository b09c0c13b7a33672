# The clock each call reported against the operating system's figure.
# usage: gnuplot -e "csv='clock.csv'; os=2445.406; out='clock.png'" bench/plot_clock.gp
set terminal pngcairo size 800,450 font ",10" noenhanced
set output out
set datafile separator ","
set title "Clock reported per call, against the kernel's TSC figure"
set xlabel "call (1-5 idle, 6-10 with every core busy)"
set ylabel "MHz"
set key bottom right
set grid ytics
set xrange [0.5:10.5]
set yrange [os-6:os+6]
set xtics 1
# The two tools side by side at each call, so equal readings do not hide each other.
idx(load, call) = (load eq "loaded" ? 5 : 0) + call
plot csv skip 2 using (stringcolumn(1) eq "vornix" ? idx(stringcolumn(2), $3) - 0.12 : 1/0):5 with points pt 7 ps 1.5 title "vornix GetProcessor", \
     csv skip 2 using (stringcolumn(1) eq "libcpuid" ? idx(stringcolumn(2), $3) + 0.12 : 1/0):5 with points pt 5 ps 1.5 title "libcpuid cpu_clock_measure(2000, 1)", \
     os with lines dt 2 lc rgb "black" title sprintf("kernel: %.3f MHz", os), \
     os-1 with lines dt 3 lw 2 lc rgb "#b03030" notitle, os+1 with lines dt 3 lw 2 lc rgb "#b03030" title "±1 MHz"
