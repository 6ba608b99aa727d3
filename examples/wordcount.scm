#!/usr/bin/env vesker-full
;; Counts the words of a text in a hash table and prints the most frequent
;; ones. A word is a run of ASCII letters; case is ignored. The text is the
;; file named as the script's argument or, without one, standard input:
;;
;;   out/full/vesker-full examples/wordcount.scm examples/words.txt
;;   man ls | out/full/vesker-full examples/wordcount.scm

(define args (cdr (command-line)))
(define input (if (pair? args) (car args) "/dev/stdin"))

;; The lower-case form of a one-character string.
(define (lower c)
  (let ((n (char->integer c)))
    (if (and (>= n 65) (<= n 90))
        (integer->char (+ n 32))
        c)))

;; A hash table from each word of text to the number of times it occurs.
(define (count-words text)
  (let ((counts (make-hash-table))
        (n (string-length text)))
    (let scan ((i 0) (word '()))            ; word: its letters, last first
      (let ((c (if (< i n) (string-ref text i) #f)))
        (if (and c (char-alphabetic? c))
            (scan (+ i 1) (cons (lower c) word))
            (begin
              (if (pair? word)
                  (let ((w (apply string-append (reverse word))))
                    (hash-table-set! counts w
                                     (+ 1 (hash-table-ref/default counts w 0)))))
              (if c (scan (+ i 1) '()) counts)))))))

;; Byte-wise order of two strings.
(define (word<? a b)
  (let ((la (string-length a)) (lb (string-length b)))
    (let next ((i 0))
      (cond ((= i lb) #f)
            ((= i la) #t)
            (else
             (let ((x (char->integer (string-ref a i)))
                   (y (char->integer (string-ref b i))))
               (cond ((< x y) #t)
                     ((> x y) #f)
                     (else (next (+ i 1))))))))))

;; (word . count) entries: the more frequent first, equal counts by word.
(define (before? a b)
  (or (> (cdr a) (cdr b))
      (and (= (cdr a) (cdr b)) (word<? (car a) (car b)))))

(define (insert entry sorted)
  (cond ((null? sorted) (list entry))
        ((before? entry (car sorted)) (cons entry sorted))
        (else (cons (car sorted) (insert entry (cdr sorted))))))

(define text (file->string input))
(when (not text)
  (display "wordcount: cannot read " (current-error-port))
  (display input (current-error-port))
  (newline (current-error-port))
  (exit 1))

(define counts (count-words text))
(display (hash-table-size counts))
(display " different words; the most frequent:")
(newline)
(let show ((entries (fold-left (lambda (acc e) (insert e acc)) '()
                               (hash-table->alist counts)))
           (k 0))
  (when (and (pair? entries) (< k 5))
    (display (cdr (car entries)))
    (display " ")
    (display (car (car entries)))
    (newline)
    (show (cdr entries) (+ k 1))))
