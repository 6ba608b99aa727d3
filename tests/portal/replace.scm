;;; case: a save that cannot be written whole returns #f and leaves the old portal as it was
; The second save runs out of room (a file size limit stands in for a full
; disk): the old portal still resumes, and no temporary file is left.
; run: file
; setup: printf '(define x 1)(portal-save "p")' | "$VESKER"
; setup: (ulimit -f 4; trap '' XFSZ; printf '(define x (make-vector 3000 "some text"))(display (portal-save "p"))' | "$VESKER" > result.txt)
; setup: ls > files.txt
(display (file->string "result.txt"))
(newline)
(display (file->string "files.txt"))
(portal-resume "p")
(display x)
(newline)
; expect: #f
; expect: files.txt
; expect: p
; expect: result.txt
; expect: 1

;;; case: a save where no file can be made, or over a directory, returns #f and leaves nothing behind
; setup: : > plain
; setup: mkdir d
; setup: printf '(display (list (portal-save "plain/p") (portal-save "d") (portal-save "missing/p")))' | "$VESKER" > result.txt
; setup: ls -A > files.txt; ls -A d >> files.txt
(display (file->string "result.txt"))
(newline)
(display (file->string "files.txt"))
; expect: (#f #f #f)
; expect: d
; expect: files.txt
; expect: plain
; expect: result.txt

;;; case: a save through a symbolic link replaces the file it names and keeps the old permissions
; run: file
; setup: printf '(define x 1)(portal-save "p")' | "$VESKER"; chmod 600 p; ln -s p link
; setup: printf '(define x 2)(portal-save "link")' | "$VESKER"
; setup: { test -L link && echo link; stat -c %a p; ls -A; } > files.txt
(display (file->string "files.txt"))
(portal-resume "link")
(display x)
(newline)
; expect: link
; expect: 600
; expect: files.txt
; expect: link
; expect: p
; expect: 2

;;; case: a save killed at any moment leaves a portal that resumes whole, old or new
; The save is killed after 0.05 to 0.4 seconds, in one run after another;
; after each, the portal resumes with the old value or the new one.
; timeout: 60
; setup: printf '(define x 1)(portal-save "p")' | "$VESKER"
; setup: printf '(define (build n acc) (if (= n 0) acc (build (- n 1) (cons (number->string n) acc))))(define x 2)(define data (build 400000 (quote ())))(portal-save "p")' > big.scm
; setup: printf '(portal-resume "p")(display (if (member x (quote (1 2))) "whole" x))(newline)' > check.scm
; setup: for t in 0.05 0.1 0.15 0.2 0.3 0.4; do "$VESKER" big.scm & pid=$!; sleep $t; { kill -9 $pid; wait $pid; } 2>/dev/null; "$VESKER" check.scm >> results.txt; done
(display (file->string "results.txt"))
; stdout: 'whole\nwhole\nwhole\nwhole\nwhole\nwhole\n'

;;; case: a save removes the temporary files of its portal that ended processes left
; A file of a process that has ended goes; one of a running process (1), one
; of another file, and names of another form stay.
; setup: sh -c 'echo $$' > dead.txt
; setup: d=$(cat dead.txt); touch "p.tmp-$d-0" "p.tmp-$d-17" "p.tmp-1-0" "q.tmp-$d-0" "p.tmp-$d-x" "p.tmp-$d-0.bak"
; setup: printf '(define x 1)(portal-save "p")' | "$VESKER"
; setup: files=$(ls | sed "s/$(cat dead.txt)/DEAD/"); echo "$files" > files.txt
(display (file->string "files.txt"))
; expect: dead.txt
; expect: p
; expect: p.tmp-1-0
; expect: p.tmp-DEAD-0.bak
; expect: p.tmp-DEAD-x
; expect: q.tmp-DEAD-0

;;; case: no temporary file of a killed save outlives the next save
; The save is killed after 0.05 to 0.3 seconds; the small save after each
; leaves only the portal.
; timeout: 60
; setup: printf '(define (build n acc) (if (= n 0) acc (build (- n 1) (cons (number->string n) acc))))(define data (build 400000 (quote ())))(portal-save "p")' > big.scm
; setup: for t in 0.05 0.1 0.2 0.3; do "$VESKER" big.scm & pid=$!; sleep $t; { kill -9 $pid; wait $pid; } 2>/dev/null; printf '(define x 1)(portal-save "p")' | "$VESKER"; ls | grep -c tmp >> counts.txt; done
(display (file->string "counts.txt"))
; stdout: '0\n0\n0\n0\n'

;;; case: a save replaces the name of a file with several hard links; the other name keeps the old portal
; run: file
; setup: printf '(define x 1)(portal-save "p")' | "$VESKER"; ln p other
; setup: printf '(define x 2)(portal-save "p")' | "$VESKER"
(portal-resume "other")
(display x)
(portal-resume "p")
(display x)
(newline)
; expect: 12

;;; case: write-file removes the temporary files of its file that ended processes left
; setup: sh -c 'echo $$' > dead.txt
; setup: touch "f.tmp-$(cat dead.txt)-3"
; setup: printf '(write-file "f" "abc")' | "$VESKER" >/dev/null; files=$(ls); echo "$files" > files.txt
(display (file->string "files.txt"))
(display (file->string "f"))
(newline)
; expect: dead.txt
; expect: f
; expect: abc
