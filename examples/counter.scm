;; A counter that survives the end of the program: each run resumes the
;; portal file counter.portal in the current directory (at the top of the
;; tree, git ignores it), counts one more run and saves the portal again.
;;
;;   out/full/vesker-full examples/counter.scm     prints "run number 1"
;;   out/full/vesker-full examples/counter.scm     prints "run number 2"
;;
;; A portal carries the global variables bound to data (not procedures) from
;; one run to the next. vesker-full and vesker-gc write it as a text file of
;; define forms; vesker-lite writes an image of its heap, so each program
;; reads only portals it wrote itself.
;;
;; Each run defines runs as 0, then resuming brings back the count saved
;; by the run before (when there was one).

(define runs 0)
(portal-resume "counter.portal")
(set! runs (+ runs 1))
(display "run number ")
(display runs)
(newline)
(portal-save "counter.portal")
