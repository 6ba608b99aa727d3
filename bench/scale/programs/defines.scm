; N top-level definitions, then a lookup of the oldest and the newest: the
; runner writes the definitions out in place of the line below, one a line.
@DEFINES@
(display (+ g0 (* 2 g@LAST@)))
(newline)
