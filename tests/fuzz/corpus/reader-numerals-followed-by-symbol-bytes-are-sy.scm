'(12abc 1+ 1- 3.14 2nd +5 - -> --5)
(symbol? '12abc)
